#pragma once
#include <functional>

class QDialog;

// Runs aAct on the next modal dialog once its event loop runs (a dialog's exec() returns only
// when something in that loop closes it). No dialog within 30 s is a test failure; a poller left
// over from an earlier test of the same process never acts.
void OnModalDialog(std::function<void(QDialog*)> aAct);

#pragma once
#include <functional>

class QDialog;

// Runs aAct on the next modal dialog once its event loop runs (a dialog's exec() returns only
// when something in that loop closes it).
void OnModalDialog(std::function<void(QDialog*)> aAct);

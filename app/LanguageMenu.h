#pragma once
#include <functional>

class QMenu;
class QWidget;

// The "Language" menu of the authorization window: the system's language or one of the console's
// catalogues, each language named in its own words. A choice is kept in the user's settings and
// installed at once; aChanged then lets the window show its texts again (the consoles opened
// later are made in the new language).
QMenu* NewLanguageMenu(QWidget* aParent, std::function<void()> aChanged);

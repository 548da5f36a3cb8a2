/*
 * Builds and runs the manager console window: an account tree of managers and shops sits beside
 * tabs for the selected node. All of it is fed by the shared FState, whose callbacks the
 * constructor points back at this window's widgets. Selecting a tree node applies the selection to
 * FState, clears the period tabs when the node changes and shows only the tabs that node has.
 * Every server command passes through Exec, which uses a test executor if one is set and otherwise
 * the attached client link; UpdateContexts gives the tabs and account actions the same link and
 * token. The first show loads everything, and closing stops pings, detaches the link, signs out
 * and brings the authorization window back.
 */
#include "frmAdministrator.h"

#include "ExportNames.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <map>

#include "Commands.h"
#include "ConnectionStatusBar.h"
#include "DownloadButtonDelegate.h"
#include "Exception.h"
#include "FileBytes.h"
#include "GamesHistoryTab.h"
#include "ImageList.h"
#include "LinkHealthLabel.h"
#include "ListCopyExport.h"
#include "ListDisplay.h"
#include "LockedView.h"
#include "NumberFormat.h"
#include "PeriodReportTab.h"
#include "Platform.h"
#include "Serializer.h"
#include "ShiftsModel.h"
#include "ShiftsTab.h"
#include "ShiftsTransactions.h"
#include "WindowMemory.h"
#include "ncSources.h"

namespace {

// Positions of the tabs as the constructor adds them; ShowTabs compares against tiSettings and
// tiReport, so the add order must match.
enum TTabIndex { tiMain, tiShifts, tiPlayers, tiGamesHistory, tiSettings, tiReport, tiCount };

// The action is added to aOwner so its shortcut works in that window; a negative image index
// leaves it without an icon.
QAction* NewAction(QWidget* aOwner, const QString& aCaption, int aImageIndex, bool aEnabled = true) {
  auto* action = new QAction(aCaption, aOwner);
  if (aImageIndex >= 0) action->setIcon(ImageListIcon(aImageIndex));
  action->setEnabled(aEnabled);
  aOwner->addAction(action);
  return action;
}

QLabel* NewValueLabel(QWidget* aParent) {
  auto* label = new QLabel(aParent);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(21);
  label->setFont(font);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A tree node's icon: the image-list picture, shown unchanged while the node is selected.
QIcon TreeIcon(int aIndex) {
  // The cache is static, so each index is built once for the whole program and later calls return
  // the stored icon. Giving the Selected mode the same pixmap keeps the style from tinting the
  // selected node's icon.
  static std::map<int, QIcon> cache;
  auto it = cache.find(aIndex);
  if (it != cache.end()) return it->second;
  const QIcon source = ImageListIcon(aIndex);
  QIcon icon;
  for (const QSize& size : source.availableSizes()) {
    const QPixmap pixmap = source.pixmap(size);
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Selected);
  }
  return cache.emplace(aIndex, icon).first->second;
}

void SetUpGrid(QTableView* aView) {
  aView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  aView->setSelectionBehavior(QAbstractItemView::SelectRows);
  aView->setSelectionMode(QAbstractItemView::SingleSelection);
  aView->setSortingEnabled(false);
  aView->verticalHeader()->hide();
  // Fixed row heights keep 100 000 rows cheap to lay out and scroll.
  aView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Row height is the font height plus 8 pixels, for example 16 + 8 = 24.
  aView->verticalHeader()->setDefaultSectionSize(aView->fontMetrics().height() + 8);
  aView->horizontalHeader()->setSectionsMovable(false);
  aView->setWordWrap(false);
  FitColumnsToWidth(aView);
  ShowCutTextInToolTip(aView);
}

}  // namespace

TfrmAdministrator::TfrmAdministrator(IAuthorizeHost* aAuthorize, QWidget* aParent)
    : TConsoleWindow(aAuthorize, aParent), FAccountActions(this) {
  // A top-level window of its own (the authorization window only owns it for its lifetime).
  setWindowFlag(Qt::Window, true);
  setWindowTitle(QCoreApplication::translate("TfrmAdministrator", "Manager console"));
  setMinimumSize(1100, 640);
  setFont(QFont(QStringLiteral("Tahoma")));
  // Folder of the running executable, against which IsConsoleFolder checks save targets.
  ConsoleFolder = QCoreApplication::applicationDirPath();

  // FState's own commands always ask for a result; the session's exec passes its own flag through
  // to Exec.
  FState.Exec = [this](int32_t aCmd, const TBytes& aData) { return Exec(aCmd, aData, true); };
  FState.Session.SetExec(
      [this](int32_t aCmd, const TBytes& aData, bool aRequiresResult) { return Exec(aCmd, aData, aRequiresResult); });
  FState.Session.OnBeforePing = [] { RunQueuedHandOvers(); };
  // Tree icons come from TreeIcon, so repeated lookups are served from its cache.
  FState.Tree.SetIconProvider([](int aIndex) { return QVariant(TreeIcon(aIndex)); });
  FState.OnSelectNode = [this](TAccountTreeNode* aNode) { SelectNode(aNode); };
  FState.OnExpandNode = [this](TAccountTreeNode* aNode) { ExpandNode(aNode); };
  // Asks the view, not the model, whether a node is open; a node not in the tree counts as closed.
  FState.IsNodeExpanded = [this](TAccountTreeNode* aNode) {
    const QModelIndex index = FState.Tree.IndexOf(aNode);
    return index.isValid() && tvManagerAccounts->isExpanded(index);
  };
  FState.OnNoCurrentNode = [this] { ShowNoNode(); };
  FState.OnMainTabChanged = [this] { ShowMainTab(); };

  // Actions are created first because the context menus below and the main tab's Close Shift
  // button take them.
  CreateActions();

  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setChildrenCollapsible(false);
  Splitter->setHandleWidth(4);

  tvManagerAccounts = new QTreeView(Splitter);
  tvManagerAccounts->setModel(&FState.Tree);
  tvManagerAccounts->setUniformRowHeights(true);
  tvManagerAccounts->setSortingEnabled(false);
  tvManagerAccounts->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvManagerAccounts->setSelectionMode(QAbstractItemView::SingleSelection);
  tvManagerAccounts->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvManagerAccounts->setContextMenuPolicy(Qt::CustomContextMenu);
  pmManagerAccounts = new QMenu(tvManagerAccounts);
  pmManagerAccounts->addAction(AL_AddManager);
  pmManagerAccounts->addAction(AL_AddShop);
  pmManagerAccounts->addSeparator();
  pmManagerAccounts->addAction(AL_Edit);
  pmManagerAccounts->addAction(AL_Delete);
  connect(tvManagerAccounts, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aPos) { pmManagerAccounts->popup(tvManagerAccounts->viewport()->mapToGlobal(aPos)); });
  connect(tvManagerAccounts->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { RunGuarded([this] { tvManagerAccountsSelectionChanged(); }); });

  pcTabs = new QTabWidget(Splitter);
  // The main tab must exist before the exporters below, which reach its cxNoLimitTransactions.
  tsMain = CreateMainTab();
  ShiftsTab = new TShiftsTab(pcTabs);
  tsShifts = ShiftsTab;
  tsPlayers = new QWidget(pcTabs);
  GamesHistoryTab = new TGamesHistoryTab(pcTabs);
  tsGamesHistory = GamesHistoryTab;
  tsSettings = new QWidget(pcTabs);
  ReportTab = new TPeriodReportTab(pcTabs);
  // The report asks for the node on each call, finding it by ID and type in the current tree, so a
  // rebuilt tree yields the new node or nullptr instead of a stale pointer.
  ReportTab->CurrentNode = [this]() -> const TAccountTreeNode* {
    const TNodeDescription* d = FState.nodeDescriptionPtr;
    return d ? FState.Tree.FindNode(d->ID, d->NodeType) : nullptr;
  };

  // "Players": the players list with its context menu.
  cxPlayers = new QTableView(tsPlayers);
  cxPlayers->setModel(&FState.Players);
  SetUpGrid(cxPlayers);
  cxPlayers->setColumnHidden(TPlayersModel::colID, true);
  // The session times keep their whole text even at the window's minimum width.
  FitDateTimeColumn(cxPlayers, TPlayersModel::colStartTime);
  FitDateTimeColumn(cxPlayers, TPlayersModel::colEndTime);
  cxPlayers->setContextMenuPolicy(Qt::CustomContextMenu);
  pmPlayers = new QMenu(cxPlayers);
  pmPlayers->addAction(AL_AddPlayer);
  pmPlayers->addAction(AL_EditPlayer);
  pmPlayers->addAction(AL_DeletePlayer);
  connect(cxPlayers, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aPos) { pmPlayers->popup(cxPlayers->viewport()->mapToGlobal(aPos)); });
  // Any change of the focused row updates FState's player and the player actions.
  connect(cxPlayers->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { RunGuarded([this] { cxPlayersFocusedRecordChanged(); }); });
  // Rebuilding the list leaves no row focused.
  connect(&FState.Players, &QAbstractItemModel::modelReset, this,
          [this] { RunGuarded([this] { cxPlayersFocusedRecordChanged(); }); });
  auto* playersLayout = new QVBoxLayout(tsPlayers);
  playersLayout->addWidget(cxPlayers);

  // "Settings": the downloadable settings files.
  cxSettingsFiles = new QTableView(tsSettings);
  cxSettingsFiles->setModel(&FState.SettingsFiles);
  SetUpGrid(cxSettingsFiles);
  cxSettingsFiles->setColumnHidden(TSettingsFilesModel::colID, true);
  cxSettingsFiles->setColumnHidden(TSettingsFilesModel::colObjectType, true);
  // The download column is sized to its contents instead of sharing the width.
  cxSettingsFiles->horizontalHeader()->setSectionResizeMode(TSettingsFilesModel::colDownload,
                                                            QHeaderView::ResizeToContents);
  auto* download = new TDownloadButtonDelegate(cxSettingsFiles);
  download->OnButtonClick = [this](int aRow) {
    // The row is read at the click: a push handled before the download runs may rebuild the list.
    // The download itself (dialog, request) waits until the click's event has finished.
    if (aRow < 0 || aRow >= FState.SettingsFiles.RowCount()) return;
    const int32_t id = FState.SettingsFiles.AccountID(aRow);
    const TObjectType type = FState.SettingsFiles.ObjectType(aRow);
    const QString login = FState.SettingsFiles.Login(aRow);
    // The values are captured by copy and the call runs from the event loop; it is bound to this
    // window, so Qt drops it if the window is destroyed first.
    QTimer::singleShot(0, this,
                       [this, id, type, login] { RunGuarded([&] { DownloadSettingsFile(id, type, login); }); });
  };
  cxSettingsFiles->setItemDelegateForColumn(TSettingsFilesModel::colDownload, download);
  auto* settingsLayout = new QVBoxLayout(tsSettings);
  settingsLayout->addWidget(cxSettingsFiles);

  // Tabs are added in TTabIndex order.
  pcTabs->addTab(tsMain, QCoreApplication::translate("TfrmAdministrator", "Main"));
  pcTabs->addTab(tsShifts, QCoreApplication::translate("TfrmAdministrator", "Shifts"));
  pcTabs->addTab(tsPlayers, QCoreApplication::translate("TfrmAdministrator", "Players"));
  pcTabs->addTab(tsGamesHistory, QCoreApplication::translate("TfrmAdministrator", "Games history"));
  pcTabs->addTab(tsSettings, QCoreApplication::translate("TfrmAdministrator", "Settings"));
  pcTabs->addTab(ReportTab, QCoreApplication::translate("TfrmAdministrator", "Report"));

  Splitter->addWidget(tvManagerAccounts);
  Splitter->addWidget(pcTabs);
  // Only the tabs grow with the window; the tree starts at 300 pixels beside 800 for the tabs.
  Splitter->setStretchFactor(0, 0);
  Splitter->setStretchFactor(1, 1);
  Splitter->setSizes({300, 800});
  setCentralWidget(Splitter);
  StatusBar = new TConnectionStatusBar(this);
  setStatusBar(StatusBar);
  lblLinkHealth = new TLinkHealthLabel(false);
  StatusBar->AddField(lblLinkHealth);

  // Every list copies its selected rows (Ctrl+C) and exports itself ("Export CSV…").
  // The proposed file name names the list, the node chosen in the tree and the period asked for.
  const auto exporter = [this](QTableView* aView, QMenu* aMenu, const char* aList, TShopPeriodTab* aPeriod) {
    // The untranslated list name plus .csv is the fixed default name; each aList passed here is a
    // string literal, so the callback can keep its pointer.
    auto* list = new TListCopyExport(aView, aMenu, QString::fromUtf8(aList) + QStringLiteral(".csv"));
    list->FileName = [this, aList, aPeriod] {
      const QString node =
          FState.nodeDescriptionPtr ? QString::fromStdString(FState.nodeDescriptionPtr->Name) : QString();
      // Translated in the same context as the QT_TRANSLATE_NOOP marks on the calls below.
      const QString name = QCoreApplication::translate("TfrmAdministrator", aList);
      if (!aPeriod) return ExportFileName(name, node);
      return ExportFileName(name, node, aPeriod->deFrom->date(), aPeriod->deTo->date());
    };
    return list;
  };
  exporter(cxPlayers, pmPlayers, QT_TRANSLATE_NOOP("TfrmAdministrator", "Players"), nullptr);
  exporter(cxSettingsFiles, nullptr, QT_TRANSLATE_NOOP("TfrmAdministrator", "Settings files"), nullptr);
  exporter(cxNoLimitTransactions->View(), nullptr, QT_TRANSLATE_NOOP("TfrmAdministrator", "Current shift"), nullptr);
  // The notes of a shift are read in the box beside its transactions; copies and exports carry them.
  exporter(ShiftsTab->cxHistoryShifts, nullptr, QT_TRANSLATE_NOOP("TfrmAdministrator", "Shifts"), ShiftsTab)
      ->AlsoExport(TShiftsModel::colNotes);
  exporter(ShiftsTab->cxShiftTransactions->View(), nullptr,
           QT_TRANSLATE_NOOP("TfrmAdministrator", "Shift transactions"), ShiftsTab);
  exporter(GamesHistoryTab->cxGameSessions, nullptr, QT_TRANSLATE_NOOP("TfrmAdministrator", "Game sessions"),
           GamesHistoryTab);
  exporter(GamesHistoryTab->cxGameSpins, nullptr, QT_TRANSLATE_NOOP("TfrmAdministrator", "Spins"), GamesHistoryTab);

  TimerPing = new QTimer(this);
  // 60000 ms, so TimerPingTimer runs once a minute.
  TimerPing->setInterval(60000);
  connect(TimerPing, &QTimer::timeout, this, [this] { RunGuarded([this] { TimerPingTimer(); }); });
  TimerPing->start();
  // Accessible names need every widget, those inside the tabs included, so this runs after all are
  // built.
  NameControls();
  Splitter->setObjectName(QStringLiteral("Splitter"));
  // FMemory, keyed "manager", restores the geometry on the first show.
  FMemory = new TWindowMemory(this, QStringLiteral("manager"));
}

TfrmAdministrator::~TfrmAdministrator() {
  // Only while the handlers are still on the link: the owner may have detached them and freed
  // the link before its children go.
  if (FAttached) SetncClient(nullptr);
}

void TfrmAdministrator::setVisible(bool aVisible) {
  if (aVisible && !windowHandle()) {
    // No owner window on the desktop, so the console gets a taskbar entry of its own.
    create();
    if (QWindow* window = windowHandle()) window->setTransientParent(nullptr);
  }
  TConsoleWindow::setVisible(aVisible);
}

void TfrmAdministrator::CreateActions() {
  // Close Shift and the player edit and delete actions start disabled; ShowMainTab and
  // cxPlayersFocusedRecordChanged enable them.
  AL_CloseShift = NewAction(this, QCoreApplication::translate("TfrmAdministrator", "Close Shift"), iiCloseShift, false);
  AL_AddManager = NewAction(this, QCoreApplication::translate("TfrmAdministrator", "Add Manager"), iiAddManager);
  AL_AddShop = NewAction(this, QCoreApplication::translate("TfrmAdministrator", "Add Shop"), iiAddShop);
  AL_Edit = NewAction(this, QCoreApplication::translate("TfrmAdministrator", "Edit"), iiEdit);
  AL_Delete = NewAction(this, QCoreApplication::translate("TfrmAdministrator", "Delete"), iiDelete);
  AL_AddPlayer = NewAction(this, QCoreApplication::translate("TfrmAdministrator", "Add Player"), iiAddPlayer);
  AL_EditPlayer = NewAction(this, QCoreApplication::translate("TfrmAdministrator", "Edit Player"), iiEditPlayer, false);
  AL_DeletePlayer =
      NewAction(this, QCoreApplication::translate("TfrmAdministrator", "Delete Player"), iiDeletePlayer, false);
  // Esc is taken by an action that does nothing: it must not close the console.
  AL_Close = NewAction(this, QString(), -1);
  AL_Close->setShortcut(QKeySequence(Qt::Key_Escape));
  AL_Close->setShortcutContext(Qt::WindowShortcut);

  // Connects an action to a member function of FAccountActions, called through a member pointer
  // under RunGuarded when the action is triggered.
  auto guarded = [this](QAction* aAction, void (TAccountActions::*aExecute)()) {
    connect(aAction, &QAction::triggered, this,
            [this, aExecute] { RunGuarded([this, aExecute] { (FAccountActions.*aExecute)(); }); });
  };
  guarded(AL_AddManager, &TAccountActions::AL_AddManagerExecute);
  guarded(AL_AddShop, &TAccountActions::AL_AddShopExecute);
  guarded(AL_Edit, &TAccountActions::AL_EditExecute);
  guarded(AL_Delete, &TAccountActions::AL_DeleteExecute);
  guarded(AL_AddPlayer, &TAccountActions::AL_AddPlayerExecute);
  guarded(AL_EditPlayer, &TAccountActions::AL_EditPlayerExecute);
  guarded(AL_DeletePlayer, &TAccountActions::AL_DeletePlayerExecute);
  // Close Shift is handled here, not in FAccountActions, because it needs the main tab's shift
  // start text.
  connect(AL_CloseShift, &QAction::triggered, this, [this] { RunGuarded([this] { AL_CloseShiftExecute(); }); });
}

QWidget* TfrmAdministrator::CreateMainTab() {
  auto* page = new QWidget(pcTabs);
  // Grid rows 0 to 2 hold the totals and row 3 a separator over three columns. Rows 4 and 5 hold
  // the shift, with the Close Shift button in column 2, and row 6 the note; column 1 takes the
  // spare width.
  auto* grid = new QGridLayout();
  auto caption = [page](const QString& aText) { return new QLabel(aText, page); };
  lblTotalIn = NewValueLabel(page);
  lblTotalOut = NewValueLabel(page);
  lblTotalInOut = NewValueLabel(page);
  lblShiftInOut = NewValueLabel(page);
  lblShiftStart = NewValueLabel(page);
  grid->addWidget(caption(QCoreApplication::translate("TfrmAdministrator", "Total In")), 0, 0);
  grid->addWidget(lblTotalIn, 0, 1);
  grid->addWidget(caption(QCoreApplication::translate("TfrmAdministrator", "Total Out")), 1, 0);
  grid->addWidget(lblTotalOut, 1, 1);
  grid->addWidget(caption(QCoreApplication::translate("TfrmAdministrator", "Total In / Out")), 2, 0);
  grid->addWidget(lblTotalInOut, 2, 1);
  auto* separator = new QFrame(page);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  grid->addWidget(separator, 3, 0, 1, 3);
  grid->addWidget(caption(QCoreApplication::translate("TfrmAdministrator", "Shift In / Out")), 4, 0);
  grid->addWidget(lblShiftInOut, 4, 1);
  grid->addWidget(caption(QCoreApplication::translate("TfrmAdministrator", "Shift Start")), 5, 0);
  grid->addWidget(lblShiftStart, 5, 1);
  auto* closeShift = new QToolButton(page);
  closeShift->setDefaultAction(AL_CloseShift);
  closeShift->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  grid->addWidget(closeShift, 5, 2, Qt::AlignRight);
  grid->setColumnStretch(1, 1);

  lblMainTabNote = new QLabel(page);
  lblMainTabNote->setWordWrap(true);
  lblMainTabNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Hidden until ShowMainTab gets a non-empty note.
  lblMainTabNote->hide();
  grid->addWidget(lblMainTabNote, 6, 0, 1, 3);

  cxNoLimitTransactions = new TTransactionsList(&FState.NoLimitTransactions, page);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(grid);
  // With stretch 1 the transactions list takes all the height the grid leaves.
  layout->addWidget(cxNoLimitTransactions, 1);
  return page;
}

// Runs through FState.OnMainTabChanged and copies the prepared texts straight into the labels.
void TfrmAdministrator::ShowMainTab() {
  const TMainTabTexts& texts = FState.MainTab;
  lblTotalIn->setText(texts.TotalIn);
  lblTotalOut->setText(texts.TotalOut);
  lblTotalInOut->setText(texts.TotalInOut);
  lblShiftInOut->setText(texts.ShiftInOut);
  lblShiftStart->setText(texts.ShiftStart);
  lblMainTabNote->setText(texts.Note);
  lblMainTabNote->setVisible(!texts.Note.isEmpty());
  // Only a shown shift can be closed.
  AL_CloseShift->setEnabled(FState.MainTabFilled);
}

// These actions belong to the tabs; the window only passes them on.
QAction* TfrmAdministrator::AL_Shifts() const { return ShiftsTab->AL_Shifts; }
QAction* TfrmAdministrator::AL_GameSessions() const { return GamesHistoryTab->AL_GameSessions; }

// A client attaches the disconnect, reconnect and command handlers and sets FAttached. nullptr
// clears them only when they were attached, and FncClientRef is kept. Either way UpdateContexts
// hands every part the current link.
void TfrmAdministrator::SetncClient(TncClientSource* aClient) {
  if (aClient) {
    FncClientRef = aClient;
    FState.Session.SetClient(aClient);
    lblLinkHealth->SetClient(aClient);
    // Disconnect handling runs guarded, reconnect handling guards its own loading, and incoming
    // commands go straight to FState, whose reply is the handler's return value.
    aClient->OnDisconnected = [this](void*, TncSourceLine*) { RunGuarded([this] { ncClientDisconnected(); }); };
    aClient->OnReconnected = [this](void*, TncSourceLine*) { ncClientReconnected(); };
    aClient->OnHandleCommand = [this](void*, TncSourceLine*, int32_t aCmd, const TBytes& aData, bool,
                                      const std::string&,
                                      const std::string&) { return ncClientHandleCommand(aCmd, aData); };
    FAttached = true;
  } else if (FncClientRef && FAttached) {
    FncClientRef->OnDisconnected = nullptr;
    FncClientRef->OnReconnected = nullptr;
    FncClientRef->OnHandleCommand = nullptr;
    FAttached = false;
  }
  UpdateContexts();
}

void TfrmAdministrator::SetSecurityToken(const std::string& sSecurityToken) {
  // The session signs in with the token first, so UpdateContexts below hands the new token to
  // every part.
  FState.Session.SignIn(sSecurityToken);
  UpdateContexts();
}

void TfrmAdministrator::SetCommandExec(TCommandExec aExec) {
  // A set executor takes over every command that goes through Exec and every part that
  // UpdateContexts gives it to.
  FTestExec = std::move(aExec);
  UpdateContexts();
}

// Each part gets the same link and token; the executor is passed on only when set, so an empty one
// never replaces what the parts hold.
void TfrmAdministrator::UpdateContexts() {
  const std::string& token = FState.Session.Token();
  FAccountActions.SetContext(FncClientRef, token);
  ShiftsTab->SetContext(FncClientRef, token);
  GamesHistoryTab->SetContext(FncClientRef, token);
  ReportTab->SetContext(FncClientRef, token);
  if (FTestExec) {
    ReportTab->SetCommandExec(FTestExec);
    FAccountActions.SetCommandExec(FTestExec);
    ShiftsTab->SetCommandExec(FTestExec);
    GamesHistoryTab->SetCommandExec(FTestExec);
  }
}

TBytes TfrmAdministrator::Exec(int32_t aCmd, const TBytes& aData, bool aRequiresResult) {
  // With a test executor the command always runs; when no result is required, its return is
  // dropped and empty bytes come back.
  if (FTestExec) return aRequiresResult ? FTestExec(aCmd, aData) : (FTestExec(aCmd, aData), TBytes());
  // With neither a link nor an executor, the command ends in EAbort.
  if (!FncClientRef) throw EAbort();
  return FncClientRef->ExecCommand(aCmd, aData, aRequiresResult);
}

int32_t TfrmAdministrator::CurrentNodeID() const {
  // -1 here and otShop below stand for no node.
  return FState.nodeDescriptionPtr ? FState.nodeDescriptionPtr->ID : -1;
}

TObjectType TfrmAdministrator::CurrentNodeType() const {
  return FState.nodeDescriptionPtr ? FState.nodeDescriptionPtr->NodeType : otShop;
}

QString TfrmAdministrator::ShiftStartText() const { return lblShiftStart->text(); }

// Returns a copy, so the caller keeps it after the tree changes.
std::optional<TNodeDescription> TfrmAdministrator::CurrentNode() const {
  if (!FState.nodeDescriptionPtr) return std::nullopt;
  return *FState.nodeDescriptionPtr;
}

std::vector<TIDBoxEntry> TfrmAdministrator::TreeManagers() const {
  std::vector<TIDBoxEntry> managers;
  // Visits every tree node, returning true each time, and collects the managers that have a
  // description, in visiting order.
  FState.Tree.ForEachNode([&](TAccountTreeNode* aNode) {
    if (aNode->Description && aNode->Description->NodeType == otManager)
      managers.push_back({aNode->Description->ID, QString::fromStdString(aNode->Description->Name)});
    return true;
  });
  return managers;
}

void TfrmAdministrator::SelectNode(TAccountTreeNode* aNode) {
  // A node not in the tree gives an invalid index and nothing happens; otherwise it becomes the
  // single selected row, which fires tvManagerAccountsSelectionChanged.
  const QModelIndex index = FState.Tree.IndexOf(aNode);
  if (!index.isValid()) return;
  tvManagerAccounts->selectionModel()->setCurrentIndex(index,
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  tvManagerAccounts->scrollTo(index);
}

void TfrmAdministrator::ExpandNode(TAccountTreeNode* aNode) {
  const QModelIndex index = FState.Tree.IndexOf(aNode);
  if (index.isValid()) tvManagerAccounts->expand(index);
}

void TfrmAdministrator::showEvent(QShowEvent* aEvent) {
  TConsoleWindow::showEvent(aEvent);
  // Spontaneous shows from the window system, and any show after the first, return here, so
  // positioning and loading happen once per console.
  if (aEvent->spontaneous() || FShown) return;
  FShown = true;
  // Where the user left it last time; else centred.
  if (FMemory->Restore()) {
  } else if (QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  RunGuarded([this] { FormShow(); });
}

void TfrmAdministrator::FormShow() { FState.LoadAll(); }

void TfrmAdministrator::closeEvent(QCloseEvent* aEvent) {
  RunGuarded([this] { FormClose(); });
  aEvent->accept();  // hidden, not destroyed: the next login creates a new console
}

void TfrmAdministrator::FormClose() {
  // A closed console sends no more pings.
  TimerPing->stop();
  FState.PlayersStatus.clear();
  FState.ShopCashiers.clear();
  // Detached before signing out, so the link's handlers no longer reach this window.
  SetncClient(nullptr);
  // Signed out: the token goes to the server's logout and is forgotten here.
  const std::string token = FState.Session.Token();
  FState.Session.SignOut();
  if (FAuthorize) {
    FAuthorize->Deauthorize(token);
    FAuthorize->ShowAgain(false);
  }
}

void TfrmAdministrator::tvManagerAccountsSelectionChanged() {
  const QModelIndexList selected = tvManagerAccounts->selectionModel()->selectedRows();
  // Only a single selected row counts; any other selection changes nothing.
  if (selected.size() != 1) return;
  TAccountTreeNode* node = FState.Tree.NodeOf(selected.first());
  const TNodeDescription* d = node ? node->Description.get() : nullptr;
  // A tree reload selects the node it had again: what the user loaded and focused for it stays.
  // Only another node empties the period lists.
  const bool sameNode = d && FShownNode && FShownNode->ID == d->ID && FShownNode->Type == d->NodeType;
  // For example, selecting shop 7 again after a tree reload keeps the shifts, games and report;
  // choosing shop 8 clears them.
  if (!sameNode) {
    ShiftsTab->Clear();
    GamesHistoryTab->Clear();
    ReportTab->Clear();
  }
  // The focused player is read before ApplySelection and focused again only for the same node.
  const int32_t focusedPlayer = sameNode ? FState.FocusedPlayerInfo.PlayerID : -1;
  const auto selection = FState.ApplySelection(node);
  // The tabs get FState's current shop ID even when the selection yields nothing.
  ShiftsTab->SetShopID(FState.CurrentShopID());
  GamesHistoryTab->SetShopID(FState.CurrentShopID());
  // With no selection result nothing is shown and no node is remembered, so the next selection
  // counts as another node.
  if (!selection) {
    FShownNode.reset();
    ShowTabs(false, false);
    return;
  }
  FShownNode = TShownNode{d->ID, d->NodeType};
  ShowTabs(selection->Shop, true);
  if (focusedPlayer != -1) FocusPlayer(focusedPlayer);
  AL_Delete->setEnabled(selection->DeleteEnabled);
}

void TfrmAdministrator::ShowTabs(bool aShop, bool aSettings) {
  // Only a tab whose visibility really changes is touched: hiding the tab that holds the keyboard
  // focus moves the focus elsewhere, so the others are left alone.
  const int active = pcTabs->currentIndex();
  for (int tab = 0; tab < tiCount; ++tab) {
    // A manager's node has its settings file and the report over its shops.
    const bool visible = aShop || (aSettings && (tab == tiSettings || tab == tiReport));
    if (pcTabs->isTabVisible(tab) != visible) pcTabs->setTabVisible(tab, visible);
  }
  // The tab that was active becomes current again if still visible; otherwise QTabWidget's own
  // choice stands.
  if (active >= 0 && pcTabs->isTabVisible(active)) pcTabs->setCurrentIndex(active);
}

// Same state as a selection with no result, plus cleared tabs and no shop for the shifts and
// games.
void TfrmAdministrator::ShowNoNode() {
  FShownNode.reset();
  ShowTabs(false, false);
  ShiftsTab->Clear();
  GamesHistoryTab->Clear();
  ReportTab->Clear();
  ShiftsTab->SetShopID(-1);
  GamesHistoryTab->SetShopID(-1);
}

void TfrmAdministrator::FocusPlayer(int32_t aPlayerID) {
  const int row = FState.Players.FindPlayerRow(aPlayerID);
  if (row < 0) return;
  // Selects an index in the visible name column, which fires cxPlayersFocusedRecordChanged; a
  // player not in the list leaves the focus unchanged.
  cxPlayers->selectionModel()->setCurrentIndex(FState.Players.index(row, TPlayersModel::colName),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TfrmAdministrator::FillShopLists() {
  // After a player change the list is rebuilt; the player focused before stays focused if present.
  const int32_t focused = FState.FocusedPlayerInfo.PlayerID;
  FState.FillShopLists();
  if (focused != -1) FocusPlayer(focused);
}

void TfrmAdministrator::ncClientDisconnected() {
  // Offline, the games history empties and both period tabs lose their shop, while the shifts and
  // report lists stay; forgetting the shown node makes the next selection clear them.
  StatusBar->SetOnline(false);
  FState.Disconnected();
  FShownNode.reset();
  GamesHistoryTab->Clear();
  GamesHistoryTab->SetShopID(-1);
  ShiftsTab->SetShopID(-1);
}

void TfrmAdministrator::ncClientReconnected() {
  const TConsoleSession::TRestoreOutcome outcome = FState.Session.RestoreSession();
  if (outcome == TConsoleSession::roRefused) {
    // The server has dropped the session: the console closes and the sign-in window comes back.
    FState.Session.SignOut();
    // close() runs closeEvent and so FormClose, which detaches the link and deauthorizes.
    EndRefusedSession([this] { close(); });
    return;
  }
  // A lost line or a time-out is no refusal: the next reconnect tries again.
  if (outcome != TConsoleSession::roRestored) return;
  StatusBar->SetOnline(true);
  // Back online only once the session is restored; then every list reloads.
  RunGuarded([this] { FState.LoadAll(); });
}

TBytes TfrmAdministrator::ncClientHandleCommand(int32_t aCmd, const TBytes& aData) {
  return FState.HandleCommand(aCmd, aData);
}

void TfrmAdministrator::PingIfIdle() { FState.Session.PingIfIdle(); }

void TfrmAdministrator::cxPlayersFocusedRecordChanged() {
  const QModelIndex current = cxPlayers->selectionModel()->currentIndex();
  // An invalid current index, as after a reset, passes -1; the edit and delete actions follow
  // whether a player ended up focused.
  const bool focused = FState.FocusPlayerRow(current.isValid() ? current.row() : -1);
  AL_EditPlayer->setEnabled(focused);
  AL_DeletePlayer->setEnabled(focused);
}

QString TfrmAdministrator::RunSaveDialog() {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QCoreApplication::translate("TfrmAdministrator", "Файлы настроек (*.bin)"));
  // Overwriting an existing file asks first; FProposedFileName, set by DownloadSettingsFile, is
  // the suggested name.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setSizeGripEnabled(true);
  // Downloads are for other installations: they start in the user's documents, never beside this console.
  dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  dialog.selectFile(FProposedFileName);
  // Cancel or no file gives an empty string, which DownloadSettingsFile treats as cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

// Same check as the deferred click handler, but the download runs at once.
void TfrmAdministrator::cxSettingsFilesDownloadPropertiesButtonClick(int aRow) {
  TSettingsFilesModel& files = FState.SettingsFiles;
  if (aRow < 0 || aRow >= files.RowCount()) return;
  // The row may be rebuilt by a push while the dialog is open: take what it names first.
  DownloadSettingsFile(files.AccountID(aRow), files.ObjectType(aRow), files.Login(aRow));
}

void TfrmAdministrator::DownloadSettingsFile(int32_t aID, TObjectType aType, const QString& aLogin) {
  TSettingsFilesModel& files = FState.SettingsFiles;
  FProposedFileName = SettingsFileName(aLogin);
  // A set SaveDialog callback replaces the file dialog.
  const QString fileName = SaveDialog ? SaveDialog() : RunSaveDialog();
  if (fileName.isEmpty()) return;
  // Paths are compared in canonical form, so a symbolic link or a path with .. into the console
  // folder is caught too.
  if (IsConsoleFolder(QFileInfo(fileName).absolutePath())) {
    // A second settings file there stops this console's next start; the same name replaces its own.
    MessageBox(QCoreApplication::translate("TfrmAdministrator",
                                           "The settings file cannot be saved in the console's own folder:\n%1\n"
                                           "It would break or replace this console's own settings. Choose another "
                                           "folder.")
                   .arg(QDir::toNativeSeparators(QFileInfo(fileName).absolutePath())),
               QCoreApplication::translate("TfrmAdministrator", "Error"), miError, mbOK, this);
    return;
  }

  // endUpdate is declared after lock and so destroyed first: every return below, and an exception
  // from Exec, ends the model update while the view is still locked.
  TLockedView lock(cxSettingsFiles, QString());
  files.BeginUpdate();
  struct TEndUpdate {
    TSettingsFilesModel& Model;
    ~TEndUpdate() { Model.EndUpdate(); }
  } endUpdate{files};

  TSettingsFile request;
  request.fConnection = FState.Session.Connection();
  request.ID = aID;
  request.ObjectType = aType;
  const auto settings =
      TSerializer::FromBytes<TSettings>(Exec(cmdGetSettingsFile, TSerializer::ToBytes(request), true));
  // An empty user name in the answer counts as failure, and nothing is written.
  if (settings.LoginSettings.UserName.empty()) {
    MessageBox(QCoreApplication::translate(
                   "TfrmAdministrator", "Error occured while saving settings file! Contact with your administrator."),
               QCoreApplication::translate("TfrmAdministrator", "Error"), miError, mbOK, this);
    return;
  }
  // The bytes hashed for the message are the same bytes written to the file.
  const TBytes bytes = TSerializer::ToBytes(settings);
  SaveFileBytes(bytes, fileName, Date());
  // The fingerprint lets the shop check that the file it received is the file saved here.
  MessageBox(QCoreApplication::translate("TfrmAdministrator", "The settings file was saved:\n%1\nSHA-256 (Base64): %2")
                 .arg(QDir::toNativeSeparators(fileName), SettingsFileFingerprint(bytes)),
             QCoreApplication::translate("TfrmAdministrator", "Settings file"), miInformation, mbOK, this);
}

// SHA-256 gives 32 bytes, which Base64 writes as 44 ASCII characters, so fromLatin1 loses nothing.
QString SettingsFileFingerprint(const TBytes& aBytes) {
  const QByteArray data(reinterpret_cast<const char*>(aBytes.data()), qsizetype(aBytes.size()));
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toBase64());
}

bool TfrmAdministrator::IsConsoleFolder(const QString& aFolder) const {
  // canonicalPath is empty for a folder that does not exist, and an empty path never matches.
  const QString folder = QDir(aFolder).canonicalPath();
  return !folder.isEmpty() && folder == QDir(ConsoleFolder).canonicalPath();
}

void TfrmAdministrator::AL_CloseShiftExecute() {
  const TNodeDescription* d = FState.nodeDescriptionPtr;
  // Acts only for a shop node with a filled main tab, the same state that enables the action.
  if (!d || d->NodeType != otShop || !FState.MainTabFilled) return;
  // Hands the shown shift start text and the node's current shift total to the shifts tab.
  ShiftsTab->AL_CloseShiftExecute(lblShiftStart->text(), d->CurrentShift.TotalAmount);
}

void TfrmAdministrator::NameControls() {
  // Names and descriptions are translated in the TfrmAdministrator context and set for assistive
  // tools.
  const auto name = [](QWidget* aWidget, const char* aName, const char* aDescription) {
    aWidget->setAccessibleName(QCoreApplication::translate("TfrmAdministrator", aName));
    aWidget->setAccessibleDescription(QCoreApplication::translate("TfrmAdministrator", aDescription));
  };
  name(tvManagerAccounts, "Administrators / Shops", "The managers and shops below your account");
  name(pcTabs, "Pages of the selected node", "Main, Shifts, Players, Games history, Settings and Report");
  name(cxPlayers, "Players", "The players of the selected shop");
  name(cxSettingsFiles, "Settings files", "The settings files of the selected node's accounts");
  name(cxNoLimitTransactions->View(), "Current shift transactions",
       "The deposits and withdrawals of the current shift");
  name(ShiftsTab->cxHistoryShifts, "Shifts", "The shop's shifts of the period");
  name(ShiftsTab->cxShiftTransactions->View(), "Shift transactions",
       "The deposits and withdrawals of the chosen shift");
  name(ShiftsTab->mmNotes, "Shift notes", "The notes of the chosen shift");
  name(GamesHistoryTab->cxGameSessions, "Game sessions", "The shop's game sessions of the period");
  name(GamesHistoryTab->cxGameSpins, "Spins", "The spins of the chosen game session");
  name(lblTotalIn, "Total In", "The shop's deposits in all");
  name(lblTotalOut, "Total Out", "The shop's withdrawals in all");
  name(lblTotalInOut, "Total In / Out", "The shop's balance");
  name(lblShiftInOut, "Shift In / Out", "The current shift's total");
  name(lblShiftStart, "Shift Start", "When the current shift started");
  name(lblMainTabNote, "Note", "Why the Main tab shows no shift");
}

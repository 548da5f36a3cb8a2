<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Columns</name>
    <message>
        <source>Administrators / Shops</source>
        <translation>Administrators / Shops</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Player</source>
        <translation>Player</translation>
    </message>
    <message>
        <source>Game</source>
        <translation>Game</translation>
    </message>
    <message>
        <source>Session start date</source>
        <translation>Session start date</translation>
    </message>
    <message>
        <source>Session end date</source>
        <translation>Session end date</translation>
    </message>
    <message>
        <source>Spins count</source>
        <translation>Spins count</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Date &amp; Time</translation>
    </message>
    <message>
        <source>Deposit (In)</source>
        <translation>Deposit (In)</translation>
    </message>
    <message>
        <source>Withdraw (Out)</source>
        <translation>Withdraw (Out)</translation>
    </message>
    <message>
        <source>In / Out</source>
        <translation>In / Out</translation>
    </message>
    <message>
        <source>Deposit (IN)</source>
        <translation>Deposit (IN)</translation>
    </message>
    <message>
        <source>Withdraw (OUT)</source>
        <translation>Withdraw (OUT)</translation>
    </message>
    <message>
        <source>IN / OUT</source>
        <translation>IN / OUT</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Balance</source>
        <translation>Balance</translation>
    </message>
    <message>
        <source>StartTime</source>
        <translation>StartTime</translation>
    </message>
    <message>
        <source>EndTime</source>
        <translation>EndTime</translation>
    </message>
    <message>
        <source>Deposit</source>
        <translation>Deposit</translation>
    </message>
    <message>
        <source>Withdraw</source>
        <translation>Withdraw</translation>
    </message>
    <message>
        <source>Spin</source>
        <translation>Spin</translation>
    </message>
    <message>
        <source>ObjectType</source>
        <translation>ObjectType</translation>
    </message>
    <message>
        <source>Shift start date</source>
        <translation>Shift start date</translation>
    </message>
    <message>
        <source>Shift end date</source>
        <translation>Shift end date</translation>
    </message>
    <message>
        <source>Total amount</source>
        <translation>Total amount</translation>
    </message>
    <message>
        <source>Transactions count</source>
        <translation>Transactions count</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Bet</source>
        <translation>Bet</translation>
    </message>
    <message>
        <source>Lost</source>
        <translation>Lost</translation>
    </message>
    <message>
        <source>Won</source>
        <translation>Won</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Description</translation>
    </message>
</context>
<context>
    <name>Dialogs</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>TAccountActions</name>
    <message>
        <source>Are you sure?
</source>
        <translation>Are you sure?
</translation>
    </message>
    <message>
        <source>Attention!</source>
        <translation>Attention!</translation>
    </message>
    <message>
        <source>Delete manager </source>
        <translation>Delete manager </translation>
    </message>
    <message>
        <source>Delete shop </source>
        <translation>Delete shop </translation>
    </message>
    <message>
        <source>Delete player "</source>
        <translation>Delete player "</translation>
    </message>
</context>
<context>
    <name>TAmountField</name>
    <message>
        <source>a space</source>
        <translation>a space</translation>
    </message>
    <message>
        <source>The amount is a whole number of credits: digits only, no "%1".</source>
        <translation>The amount is a whole number of credits: digits only, no "%1".</translation>
    </message>
    <message>
        <source>Digits go in groups of three, separated by %1 as the field shows them: %2.</source>
        <translation>Digits go in groups of three, separated by %1 as the field shows them: %2.</translation>
    </message>
    <message>
        <source>The amount holds at most nine digits.</source>
        <translation>The amount holds at most nine digits.</translation>
    </message>
    <message>
        <source>Shift adds %1 to the amount: correct the amount first.</source>
        <translation>Shift adds %1 to the amount: correct the amount first.</translation>
    </message>
    <message>
        <source>%1 more would pass nine digits: the amount stays as it is.</source>
        <translation>%1 more would pass nine digits: the amount stays as it is.</translation>
    </message>
</context>
<context>
    <name>TBalanceLabel</name>
    <message>
        <source>Available balance: No Limit</source>
        <translation>Available balance: No Limit</translation>
    </message>
    <message>
        <source>Available balance: %1 credits</source>
        <translation>Available balance: %1 credits</translation>
    </message>
</context>
<context>
    <name>TConnectionStatusBar</name>
    <message>
        <source>Not connected!</source>
        <translation>Not connected!</translation>
    </message>
    <message>
        <source>OnLine</source>
        <translation>Online</translation>
    </message>
</context>
<context>
    <name>TConsoleProgram</name>
    <message>
        <source>App is already running!</source>
        <translation>App is already running!</translation>
    </message>
    <message>
        <source>Attention!</source>
        <translation>Attention!</translation>
    </message>
</context>
<context>
    <name>TDownloadButtonDelegate</name>
    <message>
        <source>Download</source>
        <translation>Download</translation>
    </message>
</context>
<context>
    <name>TErrorTexts</name>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>Command Execution Timeout</source>
        <translation>Command Execution Timeout</translation>
    </message>
    <message>
        <source>Cannot start executable</source>
        <translation>Cannot start executable</translation>
    </message>
    <message>
        <source>No settings file</source>
        <translation>No settings file</translation>
    </message>
    <message>
        <source>The console has no command link</source>
        <translation>The console has no command link</translation>
    </message>
    <message>
        <source>Connection timed out</source>
        <translation>Connection timed out</translation>
    </message>
    <message>
        <source>Socket error</source>
        <translation>Socket error</translation>
    </message>
</context>
<context>
    <name>TLanguageMenu</name>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>System language</translation>
    </message>
</context>
<context>
    <name>TLauncherMessage</name>
    <message>
        <source>Shop console</source>
        <translation>Shop console</translation>
    </message>
    <message>
        <source>Choose settings file…</source>
        <translation>Choose settings file…</translation>
    </message>
    <message>
        <source>Settings file of the installation</source>
        <translation>Settings file of the installation</translation>
    </message>
    <message>
        <source>Settings files (*.bin)</source>
        <translation>Settings files (*.bin)</translation>
    </message>
</context>
<context>
    <name>TLinkHealth</name>
    <message>
        <source>%1.%2 s</source>
        <translation>%1.%2 s</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>RTT %1 ms (%2 ago)</source>
        <translation>RTT %1 ms (%2 ago)</translation>
    </message>
    <message>
        <source>RTT -</source>
        <translation>RTT -</translation>
    </message>
    <message>
        <source>last frame %1 ago</source>
        <translation>last frame %1 ago</translation>
    </message>
    <message>
        <source>last frame -</source>
        <translation>last frame -</translation>
    </message>
    <message>
        <source>reconnects %1</source>
        <translation>reconnects %1</translation>
    </message>
    <message>
        <source>unreadable %1</source>
        <translation>unreadable %1</translation>
    </message>
</context>
<context>
    <name>TListCopyExport</name>
    <message>
        <source>Export CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>CSV (*.csv)</source>
        <translation>CSV (*.csv)</translation>
    </message>
</context>
<context>
    <name>TPeriodReportBuilder</name>
    <message>
        <source>The period starts after it ends. Set "From:" to a moment before "To:".</source>
        <translation>The period starts after it ends. Set "From:" to a moment before "To:".</translation>
    </message>
    <message>
        <source>The node has no account.</source>
        <translation>The node has no account.</translation>
    </message>
</context>
<context>
    <name>TPeriodReportDocument</name>
    <message>
        <source>Period report: %1 and every shop below</source>
        <translation>Period report: %1 and every shop below</translation>
    </message>
    <message>
        <source>Period report: shop %1</source>
        <translation>Period report: shop %1</translation>
    </message>
    <message>
        <source>From %1 to %2</source>
        <translation>From %1 to %2</translation>
    </message>
    <message>
        <source>Shifts that overlap the period are listed whole. Made %1.</source>
        <translation>Shifts that overlap the period are listed whole. Made %1.</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Shift</translation>
    </message>
    <message>
        <source>Shift start date</source>
        <translation>Shift start date</translation>
    </message>
    <message>
        <source>Shift end date</source>
        <translation>Shift end date</translation>
    </message>
    <message>
        <source>Deposit (IN)</source>
        <translation>Deposit (IN)</translation>
    </message>
    <message>
        <source>Withdraw (OUT)</source>
        <translation>Withdraw (OUT)</translation>
    </message>
    <message>
        <source>Total amount</source>
        <translation>Total amount</translation>
    </message>
    <message>
        <source>Transactions count</source>
        <translation>Transactions count</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>%1 (manager %2)</source>
        <translation>%1 (manager %2)</translation>
    </message>
    <message>
        <source>No shifts in the period.</source>
        <translation>No shifts in the period.</translation>
    </message>
    <message>
        <source>open</source>
        <translation>open</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message numerus="yes">
        <source>%n shift(s)</source>
        <translation><numerusform>%n shift</numerusform><numerusform>%n shifts</numerusform></translation>
    </message>
    <message>
        <source>Totals</source>
        <translation>Totals</translation>
    </message>
    <message>
        <source>Shop</source>
        <translation>Shop</translation>
    </message>
    <message>
        <source>Shifts count</source>
        <translation>Shifts count</translation>
    </message>
    <message numerus="yes">
        <source>All shops (%n)</source>
        <translation><numerusform>All shops (%n)</numerusform><numerusform>All shops (%n)</numerusform></translation>
    </message>
    <message>
        <source>Deposits and withdrawals per day</source>
        <translation>Deposits and withdrawals per day</translation>
    </message>
</context>
<context>
    <name>TPeriodReportModel</name>
    <message>
        <source>Shop</source>
        <translation>Shop</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Shift</translation>
    </message>
    <message>
        <source>Shift start date</source>
        <translation>Shift start date</translation>
    </message>
    <message>
        <source>Shift end date</source>
        <translation>Shift end date</translation>
    </message>
    <message>
        <source>Deposit (IN)</source>
        <translation>Deposit (IN)</translation>
    </message>
    <message>
        <source>Withdraw (OUT)</source>
        <translation>Withdraw (OUT)</translation>
    </message>
    <message>
        <source>Total amount</source>
        <translation>Total amount</translation>
    </message>
    <message>
        <source>Shifts count</source>
        <translation>Shifts count</translation>
    </message>
    <message>
        <source>Transactions count</source>
        <translation>Transactions count</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>All shops of %1</source>
        <translation>All shops of %1</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
</context>
<context>
    <name>TPeriodReportTab</name>
    <message>
        <source>Report</source>
        <translation>Report</translation>
    </message>
    <message>
        <source>The period report of the selected shop, or of the selected manager's shops</source>
        <translation>The period report of the selected shop, or of the selected manager's shops</translation>
    </message>
    <message>
        <source>Build report</source>
        <translation>Build report</translation>
    </message>
    <message>
        <source>Ask the server for the shifts of the period and total them</source>
        <translation>Ask the server for the shifts of the period and total them</translation>
    </message>
    <message>
        <source>Print preview…</source>
        <translation>Print preview…</translation>
    </message>
    <message>
        <source>Show the pages as they will be printed</source>
        <translation>Show the pages as they will be printed</translation>
    </message>
    <message>
        <source>Print…</source>
        <translation>Print…</translation>
    </message>
    <message>
        <source>Print the report</source>
        <translation>Print the report</translation>
    </message>
    <message>
        <source>Save as PDF…</source>
        <translation>Save as PDF…</translation>
    </message>
    <message>
        <source>Save the report as a PDF file</source>
        <translation>Save the report as a PDF file</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>Save the report's rows as a CSV file for a spreadsheet</source>
        <translation>Save the report's rows as a CSV file for a spreadsheet</translation>
    </message>
    <message>
        <source>Report progress</source>
        <translation>Report progress</translation>
    </message>
    <message>
        <source>The report as it will be printed</source>
        <translation>The report as it will be printed</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>From:</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>To:</translation>
    </message>
    <message>
        <source>Please, choose a shop or a manager in the treeview.</source>
        <translation>Please, choose a shop or a manager in the treeview.</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>Attention</translation>
    </message>
    <message>
        <source>Loading the shifts…</source>
        <translation>Loading the shifts…</translation>
    </message>
    <message>
        <source>Shops read: %1 of %2</source>
        <translation>Shops read: %1 of %2</translation>
    </message>
    <message numerus="yes">
        <source>%n shift(s)</source>
        <translation><numerusform>%n shift</numerusform><numerusform>%n shifts</numerusform></translation>
    </message>
    <message>
        <source>Print preview</source>
        <translation>Print preview</translation>
    </message>
    <message>
        <source>The report's pages as they will be printed</source>
        <translation>The report's pages as they will be printed</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Report %1 %2 - %3</source>
        <translation>Report %1 %2 - %3</translation>
    </message>
    <message>
        <source>PDF (*.pdf)</source>
        <translation>PDF (*.pdf)</translation>
    </message>
    <message>
        <source>CSV (*.csv)</source>
        <translation>CSV (*.csv)</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>Cannot make a temporary folder: %1</source>
        <translation>Cannot make a temporary folder: %1</translation>
    </message>
</context>
<context>
    <name>TPlayerSessionsView</name>
    <message>
        <source>Player</source>
        <translation>Player</translation>
    </message>
    <message>
        <source>Shop</source>
        <translation>Shop</translation>
    </message>
    <message>
        <source>Game</source>
        <translation>Game</translation>
    </message>
    <message>
        <source>Balance</source>
        <translation>Balance</translation>
    </message>
    <message>
        <source>&lt;Nobody is online&gt;</source>
        <translation>&lt;Nobody is online&gt;</translation>
    </message>
    <message>
        <source>Deposit</source>
        <translation>Deposit</translation>
    </message>
</context>
<context>
    <name>TShopPeriodTab</name>
    <message>
        <source>From:</source>
        <translation>From:</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>To:</translation>
    </message>
    <message>
        <source>Get Info</source>
        <translation>Get Info</translation>
    </message>
    <message>
        <source>Please, choose shop in the treeview.</source>
        <translation>Please, choose shop in the treeview.</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>Attention</translation>
    </message>
</context>
<context>
    <name>Texts</name>
    <message>
        <source>Онлайн</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>Подождите...</source>
        <translation>Please wait...</translation>
    </message>
    <message>
        <source>Player: </source>
        <translation>Player: </translation>
    </message>
    <message>
        <source>Cashier: </source>
        <translation>Cashier: </translation>
    </message>
    <message>
        <source>Manager: </source>
        <translation>Manager: </translation>
    </message>
    <message>
        <source>Total: </source>
        <translation>Total: </translation>
    </message>
    <message>
        <source>The server has sent no current shift for this shop, so its shift is not shown and cannot be closed here. It appears with the shop's next change or when the console loads the tree again.</source>
        <translation>The server has sent no current shift for this shop, so its shift is not shown and cannot be closed here. It appears with the shop's next change or when the console loads the tree again.</translation>
    </message>
</context>
<context>
    <name>TfrmAdministrator</name>
    <message>
        <source>Manager console</source>
        <translation>Manager console</translation>
    </message>
    <message>
        <source>Main</source>
        <translation>Main</translation>
    </message>
    <message>
        <source>Shifts</source>
        <translation>Shifts</translation>
    </message>
    <message>
        <source>Players</source>
        <translation>Players</translation>
    </message>
    <message>
        <source>Games history</source>
        <translation>Games history</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Settings files</source>
        <translation>Settings files</translation>
    </message>
    <message>
        <source>Current shift</source>
        <translation>Current shift</translation>
    </message>
    <message>
        <source>Shift transactions</source>
        <translation>Shift transactions</translation>
    </message>
    <message>
        <source>Game sessions</source>
        <translation>Game sessions</translation>
    </message>
    <message>
        <source>Spins</source>
        <translation>Spins</translation>
    </message>
    <message>
        <source>Close Shift</source>
        <translation>Close Shift</translation>
    </message>
    <message>
        <source>Add Manager</source>
        <translation>Add Manager</translation>
    </message>
    <message>
        <source>Add Shop</source>
        <translation>Add Shop</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Add Player</source>
        <translation>Add Player</translation>
    </message>
    <message>
        <source>Edit Player</source>
        <translation>Edit Player</translation>
    </message>
    <message>
        <source>Delete Player</source>
        <translation>Delete Player</translation>
    </message>
    <message>
        <source>Total In</source>
        <translation>Total In</translation>
    </message>
    <message>
        <source>Total Out</source>
        <translation>Total Out</translation>
    </message>
    <message>
        <source>Total In / Out</source>
        <translation>Total In / Out</translation>
    </message>
    <message>
        <source>Shift In / Out</source>
        <translation>Shift In / Out</translation>
    </message>
    <message>
        <source>Shift Start</source>
        <translation>Shift Start</translation>
    </message>
    <message>
        <source>Файлы настроек (*.bin)</source>
        <translation>Settings files (*.bin)</translation>
    </message>
    <message>
        <source>The settings file cannot be saved in the console's own folder:
%1
It would break or replace this console's own settings. Choose another folder.</source>
        <translation>The settings file cannot be saved in the console's own folder:
%1
It would break or replace this console's own settings. Choose another folder.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Error occured while saving settings file! Contact with your administrator.</source>
        <translation>Error occurred while saving settings file! Contact your administrator.</translation>
    </message>
    <message>
        <source>The settings file was saved:
%1
SHA-256 (Base64): %2</source>
        <translation>The settings file was saved:
%1
SHA-256 (Base64): %2</translation>
    </message>
    <message>
        <source>Settings file</source>
        <translation>Settings file</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Report</translation>
    </message>
</context>
<context>
    <name>TfrmAuthorize</name>
    <message>
        <source>Authorization</source>
        <translation>Authorization</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Error while connecting to server!
</source>
        <translation>Error while connecting to server!
</translation>
    </message>
    <message>
        <source> (through the proxy at %1:%2)</source>
        <translation> (through the proxy at %1:%2)</translation>
    </message>
    <message>
        <source>The server at %1 did not answer.</source>
        <translation>The server at %1 did not answer.</translation>
    </message>
    <message>
        <source>
What came from it could not be deciphered: the connection key may be wrong.</source>
        <translation>
What came from it could not be deciphered: the connection key may be wrong.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Must be only one settings file in the app directory (*.bin)!
</source>
        <translation>Must be only one settings file in the app directory (*.bin)!
</translation>
    </message>
    <message>
        <source>Reading settings error! Contact with your administrator.
</source>
        <translation>Reading settings error! Contact with your administrator.
</translation>
    </message>
    <message>
        <source>Checking updates...</source>
        <translation>Checking updates...</translation>
    </message>
    <message>
        <source>The server announces no console version. Contact your administrator.</source>
        <translation>The server announces no console version. Contact your administrator.</translation>
    </message>
    <message>
        <source>The update failed and was undone. Contact your administrator.</source>
        <translation>The update failed and was undone. Contact your administrator.</translation>
    </message>
    <message>
        <source>Cant download update.%1%2%3%4</source>
        <translation>Cannot download the update.%1%2%3%4</translation>
    </message>
    <message>
        <source>Error!</source>
        <translation>Error!</translation>
    </message>
    <message>
        <source>Authorization error! Contact with your administrator.</source>
        <translation>Authorization error! Contact with your administrator.</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>TfrmCashier</name>
    <message>
        <source>Cashier console</source>
        <translation>Cashier console</translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation>Blocked</translation>
    </message>
    <message>
        <source>The shop is blocked: no deposits; players can still be paid out.</source>
        <translation>The shop is blocked: no deposits; players can still be paid out.</translation>
    </message>
    <message>
        <source>Unblock</source>
        <translation>Unblock</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Block</translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation>Administrator</translation>
    </message>
    <message>
        <source>Block the shop (Ctrl+B): no deposits until it is unblocked</source>
        <translation>Block the shop (Ctrl+B): no deposits until it is unblocked</translation>
    </message>
    <message>
        <source>Unblock the shop (Ctrl+U)</source>
        <translation>Unblock the shop (Ctrl+U)</translation>
    </message>
    <message>
        <source>Deposit</source>
        <translation>Deposit</translation>
    </message>
    <message>
        <source>Withdraw</source>
        <translation>Withdraw</translation>
    </message>
    <message>
        <source>Not connected!</source>
        <translation>Not connected!</translation>
    </message>
    <message>
        <source>Not answering!</source>
        <translation>Not answering!</translation>
    </message>
    <message>
        <source>The line is up, but the server has not answered for a while.</source>
        <translation>The line is up, but the server has not answered for a while.</translation>
    </message>
    <message>
        <source>OnLine</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>Getting players info error!</source>
        <translation>Getting players info error!</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Deposit: %1</source>
        <translation>Deposit: %1</translation>
    </message>
    <message>
        <source>the deposit of %1 to %2</source>
        <translation>the deposit of %1 to %2</translation>
    </message>
    <message>
        <source>Not enough credits!</source>
        <translation>Not enough credits!</translation>
    </message>
    <message>
        <source>Withdraw: %1</source>
        <translation>Withdraw: %1</translation>
    </message>
    <message>
        <source>Withdraw amount: %1</source>
        <translation>Withdraw amount: %1</translation>
    </message>
    <message>
        <source>the payout to %1</source>
        <translation>the payout to %1</translation>
    </message>
    <message>
        <source>Player must stop the spin!</source>
        <translation>Player must stop the spin!</translation>
    </message>
    <message>
        <source>Paid out to %1: %2 credits. Hand this amount over to the player.</source>
        <translation>Paid out to %1: %2 credits. Hand this amount over to the player.</translation>
    </message>
    <message>
        <source>Paid out to %1. The server has not told the amount: check the player's payout before handing money over.</source>
        <translation>Paid out to %1. The server has not told the amount: check the player's payout before handing money over.</translation>
    </message>
    <message>
        <source>Sending request...</source>
        <translation>Sending request...</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>Attention</translation>
    </message>
    <message>
        <source>%1 was not sent: the console is not connected to the server. Nothing was booked.</source>
        <translation>%1 was not sent: the console is not connected to the server. Nothing was booked.</translation>
    </message>
    <message>
        <source>%1 was not sent: the connection to the server failed. Nothing was booked.</source>
        <translation>%1 was not sent: the connection to the server failed. Nothing was booked.</translation>
    </message>
    <message>
        <source>The connection was lost before the server confirmed %1. Check the player's balance when the console is back online.</source>
        <translation>The connection was lost before the server confirmed %1. Check the player's balance when the console is back online.</translation>
    </message>
    <message>
        <source>The server has not confirmed %1 within %2 seconds. Check the player's balance when the console is back online.</source>
        <translation>The server has not confirmed %1 within %2 seconds. Check the player's balance when the console is back online.</translation>
    </message>
    <message>
        <source>The server refused %1: %2. Nothing was booked.</source>
        <translation>The server refused %1: %2. Nothing was booked.</translation>
    </message>
    <message>
        <source>Players in session</source>
        <translation>Players in session</translation>
    </message>
    <message>
        <source>A card per player in session: balance, game and spin; Enter deposits, the menu pays out</source>
        <translation>A card per player in session: balance, game and spin; Enter deposits, the menu pays out</translation>
    </message>
</context>
<context>
    <name>TfrmCashierDeposit</name>
    <message>
        <source>Deposit</source>
        <translation>Deposit</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Amount</translation>
    </message>
    <message>
        <source>The credits to deposit; Enter books them, Escape cancels</source>
        <translation>The credits to deposit; Enter books them, Escape cancels</translation>
    </message>
    <message>
        <source>Deposits credits to the player: type the amount or pick 100, 500, 1000 or 5000</source>
        <translation>Deposits credits to the player: type the amount or pick 100, 500, 1000 or 5000</translation>
    </message>
</context>
<context>
    <name>TfrmCashierWithdraw</name>
    <message>
        <source>Withdraw</source>
        <translation>Withdraw</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Pays credits out to the player; Escape cancels</source>
        <translation>Pays credits out to the player; Escape cancels</translation>
    </message>
</context>
<context>
    <name>TfrmCloseShift</name>
    <message>
        <source>Close shift</source>
        <translation>Close shift</translation>
    </message>
    <message>
        <source>Shift Start</source>
        <translation>Shift Start</translation>
    </message>
    <message>
        <source>Shift Total Balance</source>
        <translation>Shift Total Balance</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source> credits</source>
        <translation> credits</translation>
    </message>
    <message>
        <source>Closes the shop's current shift with a note</source>
        <translation>Closes the shop's current shift with a note</translation>
    </message>
</context>
<context>
    <name>TfrmConnectionStatus</name>
    <message>
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
</context>
<context>
    <name>TfrmEditManager</name>
    <message>
        <source>Owner:</source>
        <translation>Owner:</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Manager name must be at least 6 letters length.</source>
        <translation>Manager name must be at least 6 letters length.</translation>
    </message>
    <message>
        <source>Manager password must be at least 6 letters length. Yo can leave field empty not to change it.</source>
        <translation>Manager password must be at least 6 letters length. You can leave the field empty not to change it.</translation>
    </message>
    <message>
        <source>Manager password must be at least 6 letters length.</source>
        <translation>Manager password must be at least 6 letters length.</translation>
    </message>
    <message>
        <source>Manager</source>
        <translation>Manager</translation>
    </message>
    <message>
        <source>The manager's owner, name and password</source>
        <translation>The manager's owner, name and password</translation>
    </message>
</context>
<context>
    <name>TfrmEditPlayer</name>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Player name must have 5 to 30 length!</source>
        <translation>Player name must have 5 to 30 length!</translation>
    </message>
    <message>
        <source>Player</source>
        <translation>Player</translation>
    </message>
    <message>
        <source>The player's name</source>
        <translation>The player's name</translation>
    </message>
</context>
<context>
    <name>TfrmEditShop</name>
    <message>
        <source>Unlimit</source>
        <translation>Unlimit</translation>
    </message>
    <message>
        <source>Owner:</source>
        <translation>Owner:</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Package:</source>
        <translation>Package:</translation>
    </message>
    <message>
        <source>RTP Level:</source>
        <translation>RTP Level:</translation>
    </message>
    <message>
        <source>Shop owner not selected!</source>
        <translation>Shop owner not selected!</translation>
    </message>
    <message>
        <source>Shop must have name!</source>
        <translation>Shop must have name!</translation>
    </message>
    <message>
        <source>Shop package not selected!</source>
        <translation>Shop package not selected!</translation>
    </message>
    <message>
        <source>Shop RTP Level not selected!</source>
        <translation>Shop RTP Level not selected!</translation>
    </message>
    <message>
        <source>Shop</source>
        <translation>Shop</translation>
    </message>
    <message>
        <source>The shop's owner, name, password, package, return to player and balance limit</source>
        <translation>The shop's owner, name, password, package, return to player and balance limit</translation>
    </message>
</context>
<context>
    <name>TfrmUpdateDownload</name>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Downloading the update...</source>
        <translation>Downloading the update...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 of %2</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Cancelling...</translation>
    </message>
</context>
</TS>

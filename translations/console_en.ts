<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Columns</name>
    <message>
        <source>Administrators / Shops</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Player</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Game</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session start date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session end date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spins count</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deposit (In)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Withdraw (Out)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In / Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deposit (IN)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Withdraw (OUT)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IN / OUT</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Balance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>StartTime</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EndTime</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deposit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Withdraw</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ObjectType</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift start date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift end date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total amount</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transactions count</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Won</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Description</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Dialogs</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TAccountActions</name>
    <message>
        <source>Are you sure?
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attention!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete manager </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete shop </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete player &quot;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TConnectionStatusBar</name>
    <message>
        <source>Not connected!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OnLine</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TConsoleProgram</name>
    <message>
        <source>App is already running!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attention!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TDownloadButtonDelegate</name>
    <message>
        <source>Download</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TErrorTexts</name>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command Execution Timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot start executable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No settings file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The console has no command link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection timed out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Socket error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TLanguageMenu</name>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System language</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TLauncherMessage</name>
    <message>
        <source>Shop console</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose settings file…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings file of the installation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings files (*.bin)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TLinkHealth</name>
    <message>
        <source>%1.%2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RTT %1 ms (%2 ago)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RTT -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>last frame %1 ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>last frame -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reconnects %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unreadable %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TListCopyExport</name>
    <message>
        <source>Export CSV…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TShopPeriodTab</name>
    <message>
        <source>From:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please, choose shop in the treeview.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attention</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Texts</name>
    <message>
        <source>Онлайн</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Подождите...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Player: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cashier: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manager: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TfrmAdministrator</name>
    <message>
        <source>Manager console</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Main</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shifts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Players</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Games history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current shift</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift transactions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Game sessions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close Shift</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Shop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Player</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Player</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Player</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total In / Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift In / Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файлы настроек (*.bin)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The settings file cannot be saved in the console&apos;s own folder:
%1
It would break or replace this console&apos;s own settings. Choose another folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error occured while saving settings file! Contact with your administrator.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The settings file was saved:
%1
SHA-256 (Base64): %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings file</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TfrmAuthorize</name>
    <message>
        <source>Authorization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while connecting to server!
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (through the proxy at %1:%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server at %1 did not answer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
What came from it could not be deciphered: the connection key may be wrong.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Must be only one settings file in the app directory (*.bin)!
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading settings error! Contact with your administrator.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking updates...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server announces no console version. Contact your administrator.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update failed and was undone. Contact your administrator.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cant download update.%1%2%3%4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authorization error! Contact with your administrator.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TfrmCloseShift</name>
    <message>
        <source>Close shift</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift Total Balance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> credits</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TfrmConnectionStatus</name>
    <message>
        <source>Connecting...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TfrmEditManager</name>
    <message>
        <source>Owner:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manager name must be at least 6 letters length.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manager password must be at least 6 letters length. Yo can leave field empty not to change it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manager password must be at least 6 letters length.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TfrmEditPlayer</name>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Player name must have 5 to 30 length!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TfrmEditShop</name>
    <message>
        <source>Unlimit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Owner:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Package:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RTP Level:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shop owner not selected!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shop must have name!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shop package not selected!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shop RTP Level not selected!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TfrmUpdateDownload</name>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading the update...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>

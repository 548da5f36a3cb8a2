<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>Columns</name>
    <message>
        <source>Administrators / Shops</source>
        <translation>Администраторы / Магазины</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Player</source>
        <translation>Игрок</translation>
    </message>
    <message>
        <source>Game</source>
        <translation>Игра</translation>
    </message>
    <message>
        <source>Session start date</source>
        <translation>Начало сессии</translation>
    </message>
    <message>
        <source>Session end date</source>
        <translation>Конец сессии</translation>
    </message>
    <message>
        <source>Spins count</source>
        <translation>Число спинов</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Дата и время</translation>
    </message>
    <message>
        <source>Deposit (In)</source>
        <translation>Депозит (приход)</translation>
    </message>
    <message>
        <source>Withdraw (Out)</source>
        <translation>Выплата (расход)</translation>
    </message>
    <message>
        <source>In / Out</source>
        <translation>Приход / расход</translation>
    </message>
    <message>
        <source>Deposit (IN)</source>
        <translation>Депозит (ПРИХОД)</translation>
    </message>
    <message>
        <source>Withdraw (OUT)</source>
        <translation>Выплата (РАСХОД)</translation>
    </message>
    <message>
        <source>IN / OUT</source>
        <translation>ПРИХОД / РАСХОД</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Balance</source>
        <translation>Баланс</translation>
    </message>
    <message>
        <source>StartTime</source>
        <translation>Начало</translation>
    </message>
    <message>
        <source>EndTime</source>
        <translation>Конец</translation>
    </message>
    <message>
        <source>Deposit</source>
        <translation>Депозит</translation>
    </message>
    <message>
        <source>Withdraw</source>
        <translation>Выплата</translation>
    </message>
    <message>
        <source>Spin</source>
        <translation>Спин</translation>
    </message>
    <message>
        <source>ObjectType</source>
        <translation>Тип объекта</translation>
    </message>
    <message>
        <source>Shift start date</source>
        <translation>Начало смены</translation>
    </message>
    <message>
        <source>Shift end date</source>
        <translation>Конец смены</translation>
    </message>
    <message>
        <source>Total amount</source>
        <translation>Итоговая сумма</translation>
    </message>
    <message>
        <source>Transactions count</source>
        <translation>Число операций</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Заметки</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>Bet</source>
        <translation>Ставка</translation>
    </message>
    <message>
        <source>Lost</source>
        <translation>Проигрыш</translation>
    </message>
    <message>
        <source>Won</source>
        <translation>Выигрыш</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
</context>
<context>
    <name>Dialogs</name>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
</context>
<context>
    <name>TAccountActions</name>
    <message>
        <source>Are you sure?
</source>
        <translation>Вы уверены?
</translation>
    </message>
    <message>
        <source>Attention!</source>
        <translation>Внимание!</translation>
    </message>
    <message>
        <source>Delete manager </source>
        <translation>Удалить менеджера </translation>
    </message>
    <message>
        <source>Delete shop </source>
        <translation>Удалить магазин </translation>
    </message>
    <message>
        <source>Delete player "</source>
        <translation>Удалить игрока "</translation>
    </message>
</context>
<context>
    <name>TAmountField</name>
    <message>
        <source>a space</source>
        <translation>пробелом</translation>
    </message>
    <message>
        <source>The amount is a whole number of credits: digits only, no "%1".</source>
        <translation>Сумма — целое число кредитов: только цифры, без «%1».</translation>
    </message>
    <message>
        <source>Digits go in groups of three, separated by %1 as the field shows them: %2.</source>
        <translation>Цифры идут группами по три, разделёнными %1, как их показывает поле: %2.</translation>
    </message>
    <message>
        <source>The amount holds at most nine digits.</source>
        <translation>В сумме не больше девяти цифр.</translation>
    </message>
    <message>
        <source>Shift adds %1 to the amount: correct the amount first.</source>
        <translation>Shift прибавляет к сумме %1: сначала исправьте сумму.</translation>
    </message>
    <message>
        <source>%1 more would pass nine digits: the amount stays as it is.</source>
        <translation>Ещё %1 — это больше девяти цифр: сумма остаётся прежней.</translation>
    </message>
</context>
<context>
    <name>TBalanceLabel</name>
    <message>
        <source>Available balance: No Limit</source>
        <translation>Доступный баланс: без лимита</translation>
    </message>
    <message>
        <source>Available balance: %1 credits</source>
        <translation>Доступный баланс: %1 кредитов</translation>
    </message>
</context>
<context>
    <name>TConnectionStatusBar</name>
    <message>
        <source>Not connected!</source>
        <translation>Нет соединения!</translation>
    </message>
    <message>
        <source>OnLine</source>
        <translation>Онлайн</translation>
    </message>
</context>
<context>
    <name>TConsoleProgram</name>
    <message>
        <source>App is already running!</source>
        <translation>Программа уже запущена!</translation>
    </message>
    <message>
        <source>Attention!</source>
        <translation>Внимание!</translation>
    </message>
</context>
<context>
    <name>TDownloadButtonDelegate</name>
    <message>
        <source>Download</source>
        <translation>Скачать</translation>
    </message>
</context>
<context>
    <name>TErrorTexts</name>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>Command Execution Timeout</source>
        <translation>Истекло время выполнения команды</translation>
    </message>
    <message>
        <source>Cannot start executable</source>
        <translation>Не удаётся запустить программу</translation>
    </message>
    <message>
        <source>No settings file</source>
        <translation>Нет файла настроек</translation>
    </message>
    <message>
        <source>The console has no command link</source>
        <translation>У консоли нет связи с сервером</translation>
    </message>
    <message>
        <source>Connection timed out</source>
        <translation>Истекло время ожидания соединения</translation>
    </message>
    <message>
        <source>Socket error</source>
        <translation>Ошибка сокета</translation>
    </message>
</context>
<context>
    <name>TLanguageMenu</name>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>Язык системы</translation>
    </message>
</context>
<context>
    <name>TLauncherMessage</name>
    <message>
        <source>Shop console</source>
        <translation>Консоль магазина</translation>
    </message>
    <message>
        <source>Choose settings file…</source>
        <translation>Выбрать файл настроек…</translation>
    </message>
    <message>
        <source>Settings file of the installation</source>
        <translation>Файл настроек установки</translation>
    </message>
    <message>
        <source>Settings files (*.bin)</source>
        <translation>Файлы настроек (*.bin)</translation>
    </message>
</context>
<context>
    <name>TLinkHealth</name>
    <message>
        <source>%1.%2 s</source>
        <translation>%1.%2 с</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 с</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 мин %2 с</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 ч %2 мин</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Соединение есть</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Нет соединения</translation>
    </message>
    <message>
        <source>RTT %1 ms (%2 ago)</source>
        <translation>Отклик %1 мс (%2 назад)</translation>
    </message>
    <message>
        <source>RTT -</source>
        <translation>Отклик -</translation>
    </message>
    <message>
        <source>last frame %1 ago</source>
        <translation>последний кадр %1 назад</translation>
    </message>
    <message>
        <source>last frame -</source>
        <translation>последний кадр -</translation>
    </message>
    <message>
        <source>reconnects %1</source>
        <translation>переподключений %1</translation>
    </message>
    <message>
        <source>unreadable %1</source>
        <translation>нечитаемых %1</translation>
    </message>
</context>
<context>
    <name>TListCopyExport</name>
    <message>
        <source>Export CSV…</source>
        <translation>Экспорт в CSV…</translation>
    </message>
    <message>
        <source>CSV (*.csv)</source>
        <translation>Файлы CSV (*.csv)</translation>
    </message>
</context>
<context>
    <name>TPeriodReportBuilder</name>
    <message>
        <source>The period starts after it ends. Set "From:" to a moment before "To:".</source>
        <translation>Период начинается позже, чем заканчивается. Укажите в поле «С:» момент раньше, чем в поле «По:».</translation>
    </message>
    <message>
        <source>The node has no account.</source>
        <translation>У узла нет учётной записи.</translation>
    </message>
</context>
<context>
    <name>TPeriodReportDocument</name>
    <message>
        <source>Period report: %1 and every shop below</source>
        <translation>Отчёт за период: %1 и все магазины ниже</translation>
    </message>
    <message>
        <source>Period report: shop %1</source>
        <translation>Отчёт за период: магазин %1</translation>
    </message>
    <message>
        <source>From %1 to %2</source>
        <translation>С %1 по %2</translation>
    </message>
    <message>
        <source>Shifts that overlap the period are listed whole. Made %1.</source>
        <translation>Смены, пересекающие период, показаны целиком. Составлен %1.</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Смена</translation>
    </message>
    <message>
        <source>Shift start date</source>
        <translation>Начало смены</translation>
    </message>
    <message>
        <source>Shift end date</source>
        <translation>Конец смены</translation>
    </message>
    <message>
        <source>Deposit (IN)</source>
        <translation>Депозит (ПРИХОД)</translation>
    </message>
    <message>
        <source>Withdraw (OUT)</source>
        <translation>Выплата (РАСХОД)</translation>
    </message>
    <message>
        <source>Total amount</source>
        <translation>Итоговая сумма</translation>
    </message>
    <message>
        <source>Transactions count</source>
        <translation>Число операций</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Заметки</translation>
    </message>
    <message>
        <source>%1 (manager %2)</source>
        <translation>%1 (менеджер %2)</translation>
    </message>
    <message>
        <source>No shifts in the period.</source>
        <translation>За период смен нет.</translation>
    </message>
    <message>
        <source>open</source>
        <translation>открыта</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Итого</translation>
    </message>
    <message numerus="yes">
        <source>%n shift(s)</source>
        <translation><numerusform>%n смена</numerusform><numerusform>%n смены</numerusform><numerusform>%n смен</numerusform></translation>
    </message>
    <message>
        <source>Totals</source>
        <translation>Итоги</translation>
    </message>
    <message>
        <source>Shop</source>
        <translation>Магазин</translation>
    </message>
    <message>
        <source>Shifts count</source>
        <translation>Число смен</translation>
    </message>
    <message numerus="yes">
        <source>All shops (%n)</source>
        <translation><numerusform>Все магазины (%n)</numerusform><numerusform>Все магазины (%n)</numerusform><numerusform>Все магазины (%n)</numerusform></translation>
    </message>
    <message>
        <source>Deposits and withdrawals per day</source>
        <translation>Депозиты и выплаты по дням</translation>
    </message>
</context>
<context>
    <name>TPeriodReportModel</name>
    <message>
        <source>Shop</source>
        <translation>Магазин</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Смена</translation>
    </message>
    <message>
        <source>Shift start date</source>
        <translation>Начало смены</translation>
    </message>
    <message>
        <source>Shift end date</source>
        <translation>Конец смены</translation>
    </message>
    <message>
        <source>Deposit (IN)</source>
        <translation>Депозит (ПРИХОД)</translation>
    </message>
    <message>
        <source>Withdraw (OUT)</source>
        <translation>Выплата (РАСХОД)</translation>
    </message>
    <message>
        <source>Total amount</source>
        <translation>Итоговая сумма</translation>
    </message>
    <message>
        <source>Shifts count</source>
        <translation>Число смен</translation>
    </message>
    <message>
        <source>Transactions count</source>
        <translation>Число операций</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Заметки</translation>
    </message>
    <message>
        <source>All shops of %1</source>
        <translation>Все магазины %1</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Итого</translation>
    </message>
</context>
<context>
    <name>TPeriodReportTab</name>
    <message>
        <source>Report</source>
        <translation>Отчёт</translation>
    </message>
    <message>
        <source>The period report of the selected shop, or of the selected manager's shops</source>
        <translation>Отчёт за период по выбранному магазину или по магазинам выбранного менеджера</translation>
    </message>
    <message>
        <source>Build report</source>
        <translation>Составить отчёт</translation>
    </message>
    <message>
        <source>Ask the server for the shifts of the period and total them</source>
        <translation>Запросить у сервера смены за период и подвести итоги</translation>
    </message>
    <message>
        <source>Print preview…</source>
        <translation>Предварительный просмотр…</translation>
    </message>
    <message>
        <source>Show the pages as they will be printed</source>
        <translation>Показать страницы так, как они будут напечатаны</translation>
    </message>
    <message>
        <source>Print…</source>
        <translation>Печать…</translation>
    </message>
    <message>
        <source>Print the report</source>
        <translation>Напечатать отчёт</translation>
    </message>
    <message>
        <source>Save as PDF…</source>
        <translation>Сохранить как PDF…</translation>
    </message>
    <message>
        <source>Save the report as a PDF file</source>
        <translation>Сохранить отчёт в файл PDF</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>Экспорт в CSV…</translation>
    </message>
    <message>
        <source>Save the report's rows as a CSV file for a spreadsheet</source>
        <translation>Сохранить строки отчёта в файл CSV для электронной таблицы</translation>
    </message>
    <message>
        <source>Report progress</source>
        <translation>Ход составления отчёта</translation>
    </message>
    <message>
        <source>The report as it will be printed</source>
        <translation>Отчёт в том виде, в каком он будет напечатан</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>С:</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>По:</translation>
    </message>
    <message>
        <source>Please, choose a shop or a manager in the treeview.</source>
        <translation>Пожалуйста, выберите в дереве магазин или менеджера.</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>Loading the shifts…</source>
        <translation>Загрузка смен…</translation>
    </message>
    <message>
        <source>Shops read: %1 of %2</source>
        <translation>Прочитано магазинов: %1 из %2</translation>
    </message>
    <message numerus="yes">
        <source>%n shift(s)</source>
        <translation><numerusform>%n смена</numerusform><numerusform>%n смены</numerusform><numerusform>%n смен</numerusform></translation>
    </message>
    <message>
        <source>Print preview</source>
        <translation>Предварительный просмотр</translation>
    </message>
    <message>
        <source>The report's pages as they will be printed</source>
        <translation>Страницы отчёта в том виде, в каком они будут напечатаны</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Печать</translation>
    </message>
    <message>
        <source>Report %1 %2 - %3</source>
        <translation>Отчёт %1 %2 - %3</translation>
    </message>
    <message>
        <source>PDF (*.pdf)</source>
        <translation>Файлы PDF (*.pdf)</translation>
    </message>
    <message>
        <source>CSV (*.csv)</source>
        <translation>Файлы CSV (*.csv)</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>Не удаётся записать %1: %2</translation>
    </message>
    <message>
        <source>Cannot make a temporary folder: %1</source>
        <translation>Не удаётся создать временную папку: %1</translation>
    </message>
</context>
<context>
    <name>TPlayerSessionsView</name>
    <message>
        <source>Player</source>
        <translation>Игрок</translation>
    </message>
    <message>
        <source>Shop</source>
        <translation>Магазин</translation>
    </message>
    <message>
        <source>Game</source>
        <translation>Игра</translation>
    </message>
    <message>
        <source>Balance</source>
        <translation>Баланс</translation>
    </message>
    <message>
        <source>&lt;Nobody is online&gt;</source>
        <translation>&lt;Никого нет онлайн&gt;</translation>
    </message>
    <message>
        <source>Deposit</source>
        <translation>Депозит</translation>
    </message>
</context>
<context>
    <name>TShopPeriodTab</name>
    <message>
        <source>From:</source>
        <translation>С:</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>По:</translation>
    </message>
    <message>
        <source>Get Info</source>
        <translation>Получить данные</translation>
    </message>
    <message>
        <source>Please, choose shop in the treeview.</source>
        <translation>Пожалуйста, выберите магазин в дереве.</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>Внимание</translation>
    </message>
</context>
<context>
    <name>Texts</name>
    <message>
        <source>Онлайн</source>
        <translation>Онлайн</translation>
    </message>
    <message>
        <source>Подождите...</source>
        <translation>Подождите...</translation>
    </message>
    <message>
        <source>Player: </source>
        <translation>Игрок: </translation>
    </message>
    <message>
        <source>Cashier: </source>
        <translation>Кассир: </translation>
    </message>
    <message>
        <source>Manager: </source>
        <translation>Менеджер: </translation>
    </message>
    <message>
        <source>Total: </source>
        <translation>Итого: </translation>
    </message>
    <message>
        <source>The server has sent no current shift for this shop, so its shift is not shown and cannot be closed here. It appears with the shop's next change or when the console loads the tree again.</source>
        <translation>Сервер не прислал текущую смену этого магазина, поэтому смена здесь не показана и не может быть закрыта. Она появится при следующем изменении магазина или когда консоль заново загрузит дерево.</translation>
    </message>
</context>
<context>
    <name>TfrmAdministrator</name>
    <message>
        <source>Manager console</source>
        <translation>Консоль менеджера</translation>
    </message>
    <message>
        <source>Main</source>
        <translation>Главная</translation>
    </message>
    <message>
        <source>Shifts</source>
        <translation>Смены</translation>
    </message>
    <message>
        <source>Players</source>
        <translation>Игроки</translation>
    </message>
    <message>
        <source>Games history</source>
        <translation>История игр</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Settings files</source>
        <translation>Файлы настроек</translation>
    </message>
    <message>
        <source>Current shift</source>
        <translation>Текущая смена</translation>
    </message>
    <message>
        <source>Shift transactions</source>
        <translation>Операции смены</translation>
    </message>
    <message>
        <source>Game sessions</source>
        <translation>Игровые сессии</translation>
    </message>
    <message>
        <source>Spins</source>
        <translation>Спины</translation>
    </message>
    <message>
        <source>Close Shift</source>
        <translation>Закрыть смену</translation>
    </message>
    <message>
        <source>Add Manager</source>
        <translation>Добавить менеджера</translation>
    </message>
    <message>
        <source>Add Shop</source>
        <translation>Добавить магазин</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Add Player</source>
        <translation>Добавить игрока</translation>
    </message>
    <message>
        <source>Edit Player</source>
        <translation>Изменить игрока</translation>
    </message>
    <message>
        <source>Delete Player</source>
        <translation>Удалить игрока</translation>
    </message>
    <message>
        <source>Total In</source>
        <translation>Всего приход</translation>
    </message>
    <message>
        <source>Total Out</source>
        <translation>Всего расход</translation>
    </message>
    <message>
        <source>Total In / Out</source>
        <translation>Всего приход / расход</translation>
    </message>
    <message>
        <source>Shift In / Out</source>
        <translation>Смена: приход / расход</translation>
    </message>
    <message>
        <source>Shift Start</source>
        <translation>Начало смены</translation>
    </message>
    <message>
        <source>Файлы настроек (*.bin)</source>
        <translation>Файлы настроек (*.bin)</translation>
    </message>
    <message>
        <source>The settings file cannot be saved in the console's own folder:
%1
It would break or replace this console's own settings. Choose another folder.</source>
        <translation>Файл настроек нельзя сохранить в папке самой консоли:
%1
Он испортил бы или заменил собственные настройки этой консоли. Выберите другую папку.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Error occured while saving settings file! Contact with your administrator.</source>
        <translation>При сохранении файла настроек произошла ошибка! Обратитесь к администратору.</translation>
    </message>
    <message>
        <source>The settings file was saved:
%1
SHA-256 (Base64): %2</source>
        <translation>Файл настроек сохранён:
%1
SHA-256 (Base64): %2</translation>
    </message>
    <message>
        <source>Settings file</source>
        <translation>Файл настроек</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Отчёт</translation>
    </message>
</context>
<context>
    <name>TfrmAuthorize</name>
    <message>
        <source>Authorization</source>
        <translation>Авторизация</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Логин</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Подключение...</translation>
    </message>
    <message>
        <source>Error while connecting to server!
</source>
        <translation>Ошибка подключения к серверу!
</translation>
    </message>
    <message>
        <source> (through the proxy at %1:%2)</source>
        <translation> (через прокси %1:%2)</translation>
    </message>
    <message>
        <source>The server at %1 did not answer.</source>
        <translation>Сервер %1 не ответил.</translation>
    </message>
    <message>
        <source>
What came from it could not be deciphered: the connection key may be wrong.</source>
        <translation>
Полученные от него данные не удалось расшифровать: возможно, неверен ключ соединения.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Must be only one settings file in the app directory (*.bin)!
</source>
        <translation>В папке программы должен быть только один файл настроек (*.bin)!
</translation>
    </message>
    <message>
        <source>Reading settings error! Contact with your administrator.
</source>
        <translation>Ошибка чтения настроек! Обратитесь к администратору.
</translation>
    </message>
    <message>
        <source>Checking updates...</source>
        <translation>Проверка обновлений...</translation>
    </message>
    <message>
        <source>The server announces no console version. Contact your administrator.</source>
        <translation>Сервер не сообщает версию консоли. Обратитесь к администратору.</translation>
    </message>
    <message>
        <source>The update failed and was undone. Contact your administrator.</source>
        <translation>Обновление не удалось и было отменено. Обратитесь к администратору.</translation>
    </message>
    <message>
        <source>Cant download update.%1%2%3%4</source>
        <translation>Не удаётся скачать обновление.%1%2%3%4</translation>
    </message>
    <message>
        <source>Error!</source>
        <translation>Ошибка!</translation>
    </message>
    <message>
        <source>Authorization error! Contact with your administrator.</source>
        <translation>Ошибка авторизации! Обратитесь к администратору.</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Ошибка</translation>
    </message>
</context>
<context>
    <name>TfrmCashier</name>
    <message>
        <source>Cashier console</source>
        <translation>Консоль кассира</translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation>Заблокирован</translation>
    </message>
    <message>
        <source>The shop is blocked: no deposits; players can still be paid out.</source>
        <translation>Магазин заблокирован: депозиты невозможны, выплаты игрокам возможны.</translation>
    </message>
    <message>
        <source>Unblock</source>
        <translation>Разблокировать</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Заблокировать</translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation>Администратор</translation>
    </message>
    <message>
        <source>Block the shop (Ctrl+B): no deposits until it is unblocked</source>
        <translation>Заблокировать магазин (Ctrl+B): депозиты невозможны до разблокировки</translation>
    </message>
    <message>
        <source>Unblock the shop (Ctrl+U)</source>
        <translation>Разблокировать магазин (Ctrl+U)</translation>
    </message>
    <message>
        <source>Deposit</source>
        <translation>Депозит</translation>
    </message>
    <message>
        <source>Withdraw</source>
        <translation>Выплата</translation>
    </message>
    <message>
        <source>Not connected!</source>
        <translation>Нет соединения!</translation>
    </message>
    <message>
        <source>Not answering!</source>
        <translation>Нет ответа!</translation>
    </message>
    <message>
        <source>The line is up, but the server has not answered for a while.</source>
        <translation>Соединение есть, но сервер давно не отвечает.</translation>
    </message>
    <message>
        <source>OnLine</source>
        <translation>Онлайн</translation>
    </message>
    <message>
        <source>Getting players info error!</source>
        <translation>Ошибка получения данных игроков!</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Deposit: %1</source>
        <translation>Депозит: %1</translation>
    </message>
    <message>
        <source>the deposit of %1 to %2</source>
        <translation>депозит %1 игроку %2</translation>
    </message>
    <message>
        <source>Not enough credits!</source>
        <translation>Недостаточно кредитов!</translation>
    </message>
    <message>
        <source>Withdraw: %1</source>
        <translation>Выплата: %1</translation>
    </message>
    <message>
        <source>Withdraw amount: %1</source>
        <translation>Сумма выплаты: %1</translation>
    </message>
    <message>
        <source>the payout to %1</source>
        <translation>выплату игроку %1</translation>
    </message>
    <message>
        <source>Player must stop the spin!</source>
        <translation>Игрок должен остановить спин!</translation>
    </message>
    <message>
        <source>Paid out to %1: %2 credits. Hand this amount over to the player.</source>
        <translation>Выплачено игроку %1: %2 кредитов. Передайте эту сумму игроку.</translation>
    </message>
    <message>
        <source>Paid out to %1. The server has not told the amount: check the player's payout before handing money over.</source>
        <translation>Выплачено игроку %1. Сервер не сообщил сумму: проверьте выплату игрока, прежде чем передавать деньги.</translation>
    </message>
    <message>
        <source>Sending request...</source>
        <translation>Отправка запроса...</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>%1 was not sent: the console is not connected to the server. Nothing was booked.</source>
        <translation>%1 — запрос не отправлен: консоль не подключена к серверу. Ничего не проведено.</translation>
    </message>
    <message>
        <source>%1 was not sent: the connection to the server failed. Nothing was booked.</source>
        <translation>%1 — запрос не отправлен: не удалось соединиться с сервером. Ничего не проведено.</translation>
    </message>
    <message>
        <source>The connection was lost before the server confirmed %1. Check the player's balance when the console is back online.</source>
        <translation>Связь прервалась до того, как сервер подтвердил %1. Проверьте баланс игрока, когда консоль снова будет онлайн.</translation>
    </message>
    <message>
        <source>The server has not confirmed %1 within %2 seconds. Check the player's balance when the console is back online.</source>
        <translation>Сервер не подтвердил %1 за %2 с. Проверьте баланс игрока, когда консоль снова будет онлайн.</translation>
    </message>
    <message>
        <source>The server refused %1: %2. Nothing was booked.</source>
        <translation>Сервер отклонил %1: %2. Ничего не проведено.</translation>
    </message>
    <message>
        <source>Players in session</source>
        <translation>Игроки в сессии</translation>
    </message>
    <message>
        <source>A card per player in session: balance, game and spin; Enter deposits, the menu pays out</source>
        <translation>По карточке на игрока в сессии: баланс, игра и спин; Enter — депозит, меню — выплата</translation>
    </message>
</context>
<context>
    <name>TfrmCashierDeposit</name>
    <message>
        <source>Deposit</source>
        <translation>Депозит</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Сумма</translation>
    </message>
    <message>
        <source>The credits to deposit; Enter books them, Escape cancels</source>
        <translation>Кредиты для депозита; Enter проводит, Escape отменяет</translation>
    </message>
    <message>
        <source>Deposits credits to the player: type the amount or pick 100, 500, 1000 or 5000</source>
        <translation>Депозит кредитов игроку: введите сумму или выберите 100, 500, 1000 или 5000</translation>
    </message>
</context>
<context>
    <name>TfrmCashierWithdraw</name>
    <message>
        <source>Withdraw</source>
        <translation>Выплата</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Pays credits out to the player; Escape cancels</source>
        <translation>Выплата кредитов игроку; Escape отменяет</translation>
    </message>
</context>
<context>
    <name>TfrmCloseShift</name>
    <message>
        <source>Close shift</source>
        <translation>Закрытие смены</translation>
    </message>
    <message>
        <source>Shift Start</source>
        <translation>Начало смены</translation>
    </message>
    <message>
        <source>Shift Total Balance</source>
        <translation>Итог смены</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Заметки</translation>
    </message>
    <message>
        <source> credits</source>
        <translation> кредитов</translation>
    </message>
    <message>
        <source>Closes the shop's current shift with a note</source>
        <translation>Закрывает текущую смену магазина с заметкой</translation>
    </message>
</context>
<context>
    <name>TfrmConnectionStatus</name>
    <message>
        <source>Connecting...</source>
        <translation>Подключение...</translation>
    </message>
</context>
<context>
    <name>TfrmEditManager</name>
    <message>
        <source>Owner:</source>
        <translation>Владелец:</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Имя:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>Manager name must be at least 6 letters length.</source>
        <translation>Имя менеджера должно быть не короче 6 символов.</translation>
    </message>
    <message>
        <source>Manager password must be at least 6 letters length. Yo can leave field empty not to change it.</source>
        <translation>Пароль менеджера должен быть не короче 6 символов. Оставьте поле пустым, чтобы не менять его.</translation>
    </message>
    <message>
        <source>Manager password must be at least 6 letters length.</source>
        <translation>Пароль менеджера должен быть не короче 6 символов.</translation>
    </message>
    <message>
        <source>Manager</source>
        <translation>Менеджер</translation>
    </message>
    <message>
        <source>The manager's owner, name and password</source>
        <translation>Владелец, имя и пароль менеджера</translation>
    </message>
</context>
<context>
    <name>TfrmEditPlayer</name>
    <message>
        <source>Name:</source>
        <translation>Имя:</translation>
    </message>
    <message>
        <source>Player name must have 5 to 30 length!</source>
        <translation>Имя игрока должно содержать от 5 до 30 символов!</translation>
    </message>
    <message>
        <source>Player</source>
        <translation>Игрок</translation>
    </message>
    <message>
        <source>The player's name</source>
        <translation>Имя игрока</translation>
    </message>
</context>
<context>
    <name>TfrmEditShop</name>
    <message>
        <source>Unlimit</source>
        <translation>Без лимита</translation>
    </message>
    <message>
        <source>Owner:</source>
        <translation>Владелец:</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Имя:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>Package:</source>
        <translation>Пакет:</translation>
    </message>
    <message>
        <source>RTP Level:</source>
        <translation>Уровень RTP:</translation>
    </message>
    <message>
        <source>Shop owner not selected!</source>
        <translation>Не выбран владелец магазина!</translation>
    </message>
    <message>
        <source>Shop must have name!</source>
        <translation>У магазина должно быть имя!</translation>
    </message>
    <message>
        <source>Shop package not selected!</source>
        <translation>Не выбран пакет магазина!</translation>
    </message>
    <message>
        <source>Shop RTP Level not selected!</source>
        <translation>Не выбран уровень RTP магазина!</translation>
    </message>
    <message>
        <source>Shop</source>
        <translation>Магазин</translation>
    </message>
    <message>
        <source>The shop's owner, name, password, package, return to player and balance limit</source>
        <translation>Владелец, имя, пароль, пакет, возврат игроку и лимит баланса магазина</translation>
    </message>
</context>
<context>
    <name>TfrmUpdateDownload</name>
    <message>
        <source>Update</source>
        <translation>Обновление</translation>
    </message>
    <message>
        <source>Downloading the update...</source>
        <translation>Загрузка обновления...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 КБ</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 МБ</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 из %2</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Отмена...</translation>
    </message>
</context>
</TS>

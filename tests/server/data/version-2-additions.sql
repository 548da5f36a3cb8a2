-- What store version 2 added: the audit journal, its amounts as binary numbers.
CREATE TABLE journal(
  id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, actor TEXT NOT NULL DEFAULT '',
  actor_account_id INTEGER NOT NULL DEFAULT 0, peer TEXT NOT NULL DEFAULT '', action TEXT NOT NULL,
  shop_id INTEGER NOT NULL DEFAULT 0, account TEXT NOT NULL DEFAULT '',
  amount REAL, before REAL, after REAL, transaction_id INTEGER NOT NULL DEFAULT 0,
  count INTEGER NOT NULL DEFAULT 1, detail TEXT NOT NULL DEFAULT '');
CREATE TRIGGER journal_no_update BEFORE UPDATE ON journal
  BEGIN SELECT RAISE(ABORT, 'the journal is append-only'); END;
CREATE TRIGGER journal_no_delete BEFORE DELETE ON journal
  BEGIN SELECT RAISE(ABORT, 'the journal is append-only'); END;

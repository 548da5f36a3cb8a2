-- What store version 1 added to the first schema, as shop-server wrote it then.
CREATE TABLE sessions(
  id INTEGER PRIMARY KEY, token_hash BLOB NOT NULL UNIQUE, account_id INTEGER NOT NULL,
  connection_id INTEGER NOT NULL DEFAULT 0, created REAL NOT NULL, last_used REAL NOT NULL);
CREATE INDEX sessions_account ON sessions(account_id, connection_id, last_used);
CREATE INDEX sessions_connection ON sessions(connection_id);

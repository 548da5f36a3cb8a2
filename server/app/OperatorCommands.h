#pragma once
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TServerStore;

// The operator's commands on a store, beside a running server or without one: accounts,
// the tree's top, packages and RTP levels, passwords. Each opens the store, makes its
// change in one transaction and ends; a server on the store learns of it (PostgreSQL:
// the change notice every instance hears; SQLite: the server sees the file change) and
// pushes it to its consoles.
//
//   accounts       --db STORE
//   add-manager    --db STORE --login NAME [--owner LOGIN] [--password-file FILE|-]
//   add-package    --db STORE --name NAME [--description TEXT]
//   add-rtp-level  --db STORE --name NAME [--description TEXT]
//   add-shop       --db STORE --name NAME --owner LOGIN --package NAME --rtp-level NAME
//                  [--unlimited | --credit AMOUNT]
//   add-cashier    --db STORE --shop ID|NAME --login NAME [--password-file FILE|-]
//   password       --db STORE --login NAME [--password-file FILE|-]
//
// A password never comes from the command line: from the terminal (echo off, asked
// twice), from the first line of a file, or from standard input ("-").

// The setting each change of these commands gives a new value, in its transaction: a
// server on an SQLite store reads it to learn that the store changed beside it.
inline constexpr const char* cSettingOperatorChange = "operator_change";

// Whether aCommand is one of the commands above.
bool IsOperatorCommand(const std::string& aCommand);
// Runs aArgs (the command and its options); what it made goes to aOut. Raises EUsage for a
// wrong command line, an error for a refused change.
int RunOperatorCommand(const std::vector<std::string>& aArgs, std::ostream& aOut);
const char* OperatorUsageText();

// A password: the first line of aFile ("-": standard input), else asked on the terminal with
// echo off, twice. Raises an error when none can be read or it is empty.
std::string ReadPassword(const std::optional<std::string>& aFile, const std::string& aPrompt);

// Opens the store for an operator's command. Run as root on a store another user owns (the
// packaged service's), whatever this creates belongs to that user: a new store file is
// given to the owner of its folder (SQLite itself gives a new log or journal to the store
// file's owner). The instance name marks the changes as the operator's.
std::unique_ptr<TServerStore> OpenOperatorStore(const std::string& aDb);

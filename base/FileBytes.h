#pragma once
#include <sys/types.h>

#include <QString>
#include <cstddef>

#include "Bytes.h"

// Whole-file reading and crash-safe replacing, shared by the authorization window and the consoles.

// The whole file; empty when it does not exist. Other read failures raise Exception.
TBytes LoadFileBytes(const QString& aFileName);
// Replaces aFileName with aBytes and stamps its last-write time with aTime (local time).
// Never destroys the file it replaces: writes a temporary file beside it, flushes it to disk and
// renames it over the target (in place only when the folder is not writable but the file is).
// Empty bytes leave the file untouched. New files get aMode (settings: readable by the user only).
// Failures raise Exception. Without aTime the file is stamped with the current time.
void SaveFileBytes(const TBytes& aBytes, const QString& aFileName);
void SaveFileBytes(const TBytes& aBytes, const QString& aFileName, TDateTime aTime, mode_t aMode = 0600);

// Writes all aSize bytes to aFd, going on after interrupted and partial writes; false on an error
// (errno says which).
bool WriteAll(int aFd, const void* aData, std::size_t aSize);

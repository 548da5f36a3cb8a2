#pragma once
// Every record of the command set.
#include "AccountRecords.h"
#include "GameRecords.h"
#include "ObjectType.h"
#include "RequestRecords.h"
#include "SessionRecords.h"
#include "Settings.h"
#include "ShiftRecords.h"

#pragma once

// The host editor shown in the detail pane, and the new-host sheet.
#include "ui/editor/HostEditor.h"
#include "ui/editor/NewHostSheet.h"

using DetailEditor = HostEditor;
using NewHostDialog = NewHostSheet;

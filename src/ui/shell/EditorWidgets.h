#pragma once

// The host editor and the new-host sheet, or stand-ins while they are not part of the library.
#if __has_include("ui/editor/HostEditor.h")
#include "ui/editor/HostEditor.h"
using DetailEditor = HostEditor;
#else
#include "ui/shell/PlaceholderHostEditor.h"
using DetailEditor = PlaceholderHostEditor;
#endif

#if __has_include("ui/editor/NewHostSheet.h")
#include "ui/editor/NewHostSheet.h"
using NewHostDialog = NewHostSheet;
#else
#include "ui/shell/PlaceholderNewHostSheet.h"
using NewHostDialog = PlaceholderNewHostSheet;
#endif

#pragma once

#include "ui/windows/ChangelogEntry.h"

#include <QList>

/// The release history, newest first.
const QList<ChangelogEntry> &changelog();

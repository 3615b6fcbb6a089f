#pragma once
#include <QString>
#include <functional>
/// Opens the single-instance window with this identifier ("main", "settings", "about",
/// "pac-editor", "exceptions-editor", "quick-exception"), or raises it when it is open.
using OpenWindow = std::function<void(const QString &identifier)>;

#pragma once

#include <QString>

/// A tool's refusal of its arguments; the message is shown to the assistant as it is.
struct ToolError
{
    QString message;

    QString description() const { return message; }
    bool operator==(const ToolError &) const = default;
};

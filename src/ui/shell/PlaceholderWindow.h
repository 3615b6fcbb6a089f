#pragma once

#include <QWidget>

/// Stands in for a window that is not built yet: its title and a line saying so.
class PlaceholderWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PlaceholderWindow(const QString &title, QWidget *parent = nullptr);
};

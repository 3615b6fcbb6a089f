#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

/// The application's single-instance windows by identifier: opening one that is open raises and
/// activates it, otherwise its factory builds it (deleted again when closed).
class WindowRegistry : public QObject
{
    Q_OBJECT

public:
    using Factory = std::function<QWidget *()>;

    explicit WindowRegistry(QObject *parent = nullptr);

    void add(const QString &identifier, Factory factory);
    /// Shows the window, building it first when it is not open; nothing for an unknown name.
    QWidget *open(const QString &identifier);
    /// The open window with this identifier, or nullptr.
    QWidget *window(const QString &identifier) const;

Q_SIGNALS:
    void windowOpened(const QString &identifier, QWidget *window);

private:
    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<QWidget>> m_windows;
};

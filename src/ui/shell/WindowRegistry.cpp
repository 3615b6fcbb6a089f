/*
 * Keeps at most one window per identifier. add stores a factory, and open reuses the live window
 * or builds one from that factory. The QPointer entries turn null when a closed window is deleted,
 * so the next open builds a fresh window.
 */
#include "ui/shell/WindowRegistry.h"

WindowRegistry::WindowRegistry(QObject *parent) : QObject(parent) {}

void WindowRegistry::add(const QString &identifier, Factory factory)
{
    // insert replaces any earlier factory with the same identifier; a window that is already open
    // stays as it is.
    m_factories.insert(identifier, std::move(factory));
}

QWidget *WindowRegistry::window(const QString &identifier) const
{
    return m_windows.value(identifier).data();
}

QWidget *WindowRegistry::open(const QString &identifier)
{
    QWidget *existing = window(identifier);
    if (!existing) {
        const Factory factory = m_factories.value(identifier);
        if (!factory)
            return nullptr;
        existing = factory();
        // Closing now deletes the window, which nulls its QPointer entry in m_windows.
        existing->setAttribute(Qt::WA_DeleteOnClose);
        existing->setProperty("windowIdentifier", identifier);
        m_windows.insert(identifier, existing);
        Q_EMIT windowOpened(identifier, existing);
    }
    // A minimised window is restored with showNormal, since show alone would leave it minimised.
    if (existing->isMinimized())
        existing->showNormal();
    else
        existing->show();
    existing->raise();
    existing->activateWindow();
    return existing;
}

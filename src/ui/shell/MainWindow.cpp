/*
 * Main window that holds the ContentView, fills the File menu from FerrobayApp's actions and shows
 * an alert for the app's pending import result. The result belongs to FerrobayApp. The window only
 * displays it and clears it once the alert that showed it closes, so a window opened later still
 * sees a result that has not been acknowledged.
 */
#include "ui/shell/MainWindow.h"

#include "sync/ImportResult.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/FerrobayApp.h"

#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

MainWindow::MainWindow(FerrobayApp &app, QWidget *parent) : QMainWindow(parent), m_app(app)
{
    setObjectName(u"mainWindow"_s);
    setWindowTitle(u"Ferrobay"_s);
    setMinimumSize(760, 500);
    resize(980, 620);

    // The content view opens windows by identifier through the app.
    m_content = new ContentView(m_app.manager(), [&app](const QString &id) { app.openWindow(id); }, this);
    setCentralWidget(m_content);

    QMenu *file = menuBar()->addMenu(u"&File"_s);
    file->setObjectName(u"fileMenu"_s);
    const QList<QAction *> commands = m_app.fileMenuActions(this);
    file->addActions(commands);

    QObject::connect(&m_app, &FerrobayApp::addTunnelRequested, this, [this] { m_content->showNewHostSheet(); });
    QObject::connect(&m_app, &FerrobayApp::importResultChanged, this, &MainWindow::showImportResult);
    // Called once here, so a result pending before this window existed is shown right away.
    showImportResult();
}

void MainWindow::showImportResult()
{
    const std::optional<ImportResult> result = m_app.importResult();
    if (!result)
        return;
    auto *alert = new QMessageBox(QMessageBox::Information, u"Import Complete"_s, result->message(),
                                  QMessageBox::NoButton, this);
    alert->setObjectName(u"importAlert"_s);
    // open() returns at once, and delete-on-close frees the alert after the user dismisses it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *ok = alert->addButton(u"OK"_s, QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    const QUuid shown = result->id;
    QObject::connect(alert, &QMessageBox::finished, this, [this, shown] {
        // A newer result that arrived meanwhile keeps its own alert.
        if (m_app.importResult() && m_app.importResult()->id == shown)
            m_app.clearImportResult();
    });
    alert->open();
}

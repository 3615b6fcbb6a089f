/*
 * A settings pane for the proxy. It shows the PAC server's URL with a copy button and opens the
 * PAC and exception editor windows through the openWindow callback. It can import patterns from a
 * chosen PAC file and report the result, and it shows how many exception hosts are set. The count
 * follows the manager's proxyExceptionsChanged signal, and all data comes from the TunnelManager
 * held by reference.
 */
#include "ui/windows/ProxyPane.h"

#include "manager/TunnelManager.h"
#include "pac/PacImporter.h"
#include "pac/PacServer.h"
#include "ui/windows/FilePanel.h"
#include "ui/windows/SettingsForm.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ProxyPane::ProxyPane(TunnelManager &manager, OpenWindow openWindow, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_openWindow(std::move(openWindow))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);

    auto *pacGroup = SettingsForm::group(column, this);
    auto *urlRow = SettingsForm::row(pacGroup, tr("URL"), this);
    // Shows the URL as read at construction; the copy button reads it again at click time.
    auto *url = new QLabel(m_manager.pacServer()->url(), this);
    url->setObjectName(u"pacUrl"_s);
    url->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    urlRow->addWidget(url, 1);
    auto *copy = new QPushButton(tr("Copy"), this);
    copy->setObjectName(u"copyPacUrl"_s);
    urlRow->addWidget(copy);
    auto *buttons = SettingsForm::row(pacGroup, QString(), this);
    auto *editPac = new QPushButton(tr("Edit PAC…"), this);
    editPac->setObjectName(u"editPac"_s);
    auto *importButton = new QPushButton(tr("Import Patterns from File…"), this);
    importButton->setObjectName(u"importPatterns"_s);
    buttons->addWidget(editPac);
    buttons->addWidget(importButton);
    buttons->addStretch(1);

    auto *exceptionGroup = SettingsForm::group(column, this);
    auto *exceptionRow = SettingsForm::row(exceptionGroup, tr("Exceptions"), this);
    // Filled by showExceptionCount, at construction and on every exception change.
    m_exceptionCount = SettingsForm::secondary(QString(), this);
    m_exceptionCount->setObjectName(u"exceptionCount"_s);
    exceptionRow->addWidget(m_exceptionCount, 1);
    auto *editExceptions = new QPushButton(tr("Edit Exceptions…"), this);
    editExceptions->setObjectName(u"editExceptions"_s);
    exceptionRow->addWidget(editExceptions);
    auto *note = SettingsForm::caption(
        tr("Hosts in the exception list bypass the proxy (DIRECT). Add quickly from the menu bar → “Add Proxy Exception…”."),
        this);
    exceptionGroup->addWidget(note);
    column->addStretch(1);

    connect(copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_manager.pacServer()->url()); });
    connect(editPac, &QPushButton::clicked, this, [this] {
        // An empty callback leaves both edit buttons doing nothing.
        if (m_openWindow)
            m_openWindow(u"pac-editor"_s);
    });
    connect(editExceptions, &QPushButton::clicked, this, [this] {
        if (m_openWindow)
            m_openWindow(u"exceptions-editor"_s);
    });
    connect(importButton, &QPushButton::clicked, this, &ProxyPane::importPatterns);
    connect(&m_manager, &TunnelManager::proxyExceptionsChanged, this, &ProxyPane::showExceptionCount);
    // Fills the label once now; afterwards only the signal updates it.
    showExceptionCount();
}

QString ProxyPane::exceptionCountText(int count)
{
    // 0 gives "None", 1 gives "1 host", 5 gives "5 hosts".
    if (count == 0)
        return tr("None");
    return count == 1 ? tr("1 host") : tr("%1 hosts").arg(count);
}

void ProxyPane::showExceptionCount()
{
    // Counts what parseExceptions yields from the stored exception text, not the raw text.
    m_exceptionCount->setText(exceptionCountText(int(TunnelManager::parseExceptions(m_manager.proxyExceptions()).size())));
}

void ProxyPane::importPatterns()
{
    const std::optional<QString> file =
        FilePanel::chooseFile(this, tr("Select PAC File"), tr("Choose a proxy.pac file to import patterns from"));
    // An empty optional means no file was chosen, so nothing is imported.
    if (!file)
        return;
    // The file is parsed here only for the report. The manager then imports it and returns how
    // many patterns it added, and report() combines the two.
    const QList<PacImporter::Entry> found = PacImporter::parseFile(*file);
    const int added = m_manager.importPacPatterns(*file);
    const PacImporter::Report report = PacImporter::report(found, added);

    // The report title serves as both the window title and the main text.
    auto *alert = new QMessageBox(QMessageBox::Information, report.title, report.title, QMessageBox::Ok, window());
    alert->setObjectName(u"importReport"_s);
    alert->setInformativeText(report.informativeText);
    // The box deletes itself when closed; open() returns at once and leaves it window-modal over
    // this window.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

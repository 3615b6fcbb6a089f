/*
 * The settings pane for updates. It shows the current version, an automatic-update checkbox, a
 * Check Now button, the available version with an Update & Relaunch button, status and error
 * lines, and the feed URL field. User actions are forwarded to the Updater, and each of the
 * Updater's change signals re-runs showState, which resets these widgets from the updater's
 * current values.
 */
#include "ui/windows/UpdatesPane.h"

#include "ui/windows/SettingsForm.h"
#include "update/Updater.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

UpdatesPane::UpdatesPane(Updater &updater, QWidget *parent) : QWidget(parent), m_updater(updater)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);

    auto *group = SettingsForm::group(column, this);
    auto *versionRow = SettingsForm::row(group, tr("Current Version"), this);
    auto *version = SettingsForm::secondary(u"v"_s + m_updater.currentVersion(), this);
    version->setObjectName(u"currentVersion"_s);
    versionRow->addStretch(1);
    versionRow->addWidget(version);

    m_autoUpdate = new QCheckBox(tr("Check for updates automatically"), this);
    m_autoUpdate->setObjectName(u"autoUpdate"_s);
    group->addWidget(m_autoUpdate);

    auto *actions = SettingsForm::row(group, QString(), this);
    m_check = new QPushButton(this);
    m_check->setObjectName(u"checkNow"_s);
    actions->addWidget(m_check);
    m_available = new QLabel(this);
    m_available->setObjectName(u"availableVersion"_s);
    QPalette green = m_available->palette();
    green.setColor(QPalette::WindowText, QColor(0x24, 0x8A, 0x3D));
    m_available->setPalette(green);
    actions->addWidget(m_available);
    m_status = SettingsForm::secondary(QString(), this);
    m_status->setObjectName(u"updateStatus"_s);
    m_status->setWordWrap(true);
    actions->addWidget(m_status, 1);
    actions->addStretch(0);
    m_install = new QPushButton(tr("Update & Relaunch"), this);
    m_install->setObjectName(u"updateAndRelaunch"_s);
    actions->addWidget(m_install);

    m_error = SettingsForm::caption(QString(), this);
    m_error->setObjectName(u"updateError"_s);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x00, 0x15));
    m_error->setPalette(red);
    group->addWidget(m_error);

    // A falsy bundlePath adds a note that updates come from the package manager; the check and
    // install controls are built either way.
    if (!m_updater.bundlePath()) {
        auto *managed = SettingsForm::caption(
            tr("This copy of Ferrobay was installed by your package manager; its updates come from there."), this);
        managed->setObjectName(u"packageManagerNote"_s);
        group->addWidget(managed);
    }

    auto *feedGroup = SettingsForm::group(column, this);
    // row() fills feedLabel only because the label text is non-empty, and setBuddy below relies on
    // that.
    QLabel *feedLabel = nullptr;
    auto *feedRow = SettingsForm::row(feedGroup, tr("Feed URL"), this, &feedLabel);
    m_feed = new QLineEdit(this);
    m_feed->setObjectName(u"feedUrl"_s);
    // The placeholder shows the default feed from a default-constructed UpdaterOptions.
    m_feed->setPlaceholderText(UpdaterOptions().defaultFeedURL);
    feedLabel->setBuddy(m_feed);
    feedRow->addWidget(m_feed, 1);
    feedGroup->addWidget(SettingsForm::caption(
        tr("Downloads are only installed if their checksum matches the feed and the bundle is signed by team %1.")
            .arg(u"Q7RZ4KX2PM"_s),
        this));
    column->addStretch(1);

    connect(m_autoUpdate, &QCheckBox::toggled, this, [this](bool on) { m_updater.setAutoUpdate(on); });
    connect(m_check, &QPushButton::clicked, this, [this] {
        // Check and install run from the event loop on a zero-delay timer, after this click
        // handler has returned. With m_updater as the context object, the call is dropped if the
        // updater is destroyed first.
        QTimer::singleShot(0, &m_updater, [this] { m_updater.check(true); });
    });
    connect(m_install, &QPushButton::clicked, this, [this] {
        QTimer::singleShot(0, &m_updater, [this] { m_updater.install(); });
    });
    // textEdited fires only for user edits, so the setText in showState does not send the value
    // straight back to the updater.
    connect(m_feed, &QLineEdit::textEdited, this, [this](const QString &text) { m_updater.setFeedURL(text); });
    for (auto signal : {&Updater::autoUpdateChanged, &Updater::feedURLChanged, &Updater::availableChanged,
                        &Updater::busyChanged, &Updater::statusChanged, &Updater::errorMessageChanged})
        connect(&m_updater, signal, this, &UpdatesPane::showState);
    // One call at the end shows the updater's state before any signal arrives.
    showState();
}

void UpdatesPane::showState()
{
    {
        // The blocker stops setChecked from emitting toggled, which would otherwise call
        // setAutoUpdate with the value just read.
        const QSignalBlocker blocker(m_autoUpdate);
        m_autoUpdate->setChecked(m_updater.autoUpdate());
    }
    // The field keeps what is being typed (blanks included) while it means the same address.
    if (m_feed->text().trimmed() != m_updater.feedURL())
        m_feed->setText(m_updater.feedURL());

    const bool busy = m_updater.isBusy();
    m_check->setText(busy ? tr("Checking…") : tr("Check Now"));
    m_check->setEnabled(!busy);
    const auto &available = m_updater.available();
    m_available->setVisible(available.has_value());
    m_install->setVisible(available.has_value());
    m_install->setEnabled(!busy);
    if (available)
        m_available->setText(tr("v%1 available").arg(available->version));
    // The status line appears only when no update is available and the updater has a status; an
    // available version takes its place.
    const bool showStatus = !available && m_updater.status().has_value();
    m_status->setVisible(showStatus);
    m_status->setText(showStatus ? *m_updater.status() : QString());
    m_error->setVisible(m_updater.errorMessage().has_value());
    m_error->setText(m_updater.errorMessage().value_or(QString()));
}

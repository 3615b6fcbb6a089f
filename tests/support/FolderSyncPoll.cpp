/*
 * Waits out any poll already under way until checkForExternalChange starts one, then waits for
 * that poll's pollFinished.
 */
#include "FolderSyncPoll.h"

#include "sync/FolderSync.h"

#include <QSignalSpy>
#include <QTest>

void pollOnce(FolderSync &sync)
{
    QSignalSpy finished(&sync, &FolderSync::pollFinished);
    while (!sync.checkForExternalChange())
        QVERIFY(finished.wait());
    finished.clear();
    QVERIFY(finished.wait());
}

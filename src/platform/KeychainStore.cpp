#include "platform/KeychainStore.h"

namespace KeychainStore {

std::optional<QString> load(const QUuid &)
{
    return std::nullopt;
}

void save(const QString &, const QUuid &) {}

void remove(const QUuid &) {}

} // namespace KeychainStore

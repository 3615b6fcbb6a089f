/*
 * Gives the linker's build id of the shared object that holds this code. dladdr() finds where that
 * object was mapped. dl_iterate_phdr() then calls findBuildId for each loaded object, and the
 * callback matches the object by that address. It walks the object's PT_NOTE segments for the GNU
 * build-id note and leaves the hex result in the shared Search. The result is computed once and
 * kept.
 */
#include "platform/BuildId.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>

namespace {

struct Search
{
    const void *base = nullptr;
    QByteArray id;
};

// The NT_GNU_BUILD_ID note among the loaded object's program headers.
int findBuildId(dl_phdr_info *info, size_t, void *data)
{
    auto *search = static_cast<Search *>(data);
    // Returning 0 moves on to the next loaded object.
    if (reinterpret_cast<const void *>(info->dlpi_addr) != search->base)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE)
            continue;
        const char *note = reinterpret_cast<const char *>(info->dlpi_addr + header.p_vaddr);
        const char *end = note + header.p_memsz;
        while (note + sizeof(ElfW(Nhdr)) <= end) {
            const auto *entry = reinterpret_cast<const ElfW(Nhdr) *>(note);
            const char *name = note + sizeof(ElfW(Nhdr));
            // Note names and descriptors are padded to four bytes: a name size of 4 puts desc
            // right after the 12-byte header plus 4.
            const char *desc = name + ((entry->n_namesz + 3) & ~3u);
            const char *next = desc + ((entry->n_descsz + 3) & ~3u);
            // A note that runs past its segment ends the scan of that segment.
            if (next > end)
                break;
            if (entry->n_type == NT_GNU_BUILD_ID && entry->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                search->id = QByteArray(desc, entry->n_descsz).toHex();
                return 1;
            }
            note = next;
        }
    }
    // The matching object has been scanned, so the iteration stops even when it has no build id.
    return 1;
}

} // namespace

namespace BuildId {

QByteArray ofThisLibrary()
{
    // Initialised once, under the language's thread-safe static initialisation.
    static const QByteArray id = [] {
        Dl_info self{};
        if (::dladdr(reinterpret_cast<const void *>(&ofThisLibrary), &self) == 0 || !self.dli_fbase)
            return QByteArray();
        Search search;
        // dlpi_addr is the load bias, which for a shared library is where it was mapped.
        search.base = self.dli_fbase;
        ::dl_iterate_phdr(findBuildId, &search);
        return search.id;
    }();
    return id;
}

} // namespace BuildId

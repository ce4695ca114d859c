#include "CommonClasses/lumResources.h"

#include <QtGlobal>
#include <mutex>

// Defined by the resource compiler when the tree is built; without the tree (a build
// that leaves the pictures out) the program still runs, with the framework's look.
#ifdef BEAMDESK_HAS_RESOURCES
static void registerTree() {
    Q_INIT_RESOURCE(veltserver);
}
#else
static void registerTree() {}
#endif

void lumEnsureResources() {
    static std::once_flag once;
    std::call_once(once, registerTree);
}

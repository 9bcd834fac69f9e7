/*
 * Finds or creates the one state object a bin's inputs share, stored on the bin as GObject data.
 */
#include "recordinginputbranch.h"

#ifndef Q_OS_WIN
namespace RecordingElements {

namespace {
const GQuark branchQuark = g_quark_from_static_string("tarnovex-recording-branch");
std::mutex branchesMutex;
} // namespace

std::shared_ptr<RecordingInputBranch> inputBranchOf(GstElement *bin)
{
    using Held = std::shared_ptr<RecordingInputBranch>;
    // Held across lookup and attach, or two first calls could each make a branch and split the
    // inputs.
    std::lock_guard<std::mutex> lock(branchesMutex);
    if (auto *held = static_cast<Held *>(g_object_get_qdata(G_OBJECT(bin), branchQuark)))
        return *held;
    auto *held = new Held(std::make_shared<RecordingInputBranch>());
    // Finalizing the bin drops only its own reference; inputs holding copies keep the branch
    // alive.
    g_object_set_qdata_full(G_OBJECT(bin), branchQuark, held,
                            [](gpointer data) { delete static_cast<Held *>(data); });
    return *held;
}

} // namespace RecordingElements
#endif

// The programs' resources, kept as copies; safe from any thread (the
// listener threads load strings too).
#include <algorithm>
#include <cstring>
#include <mutex>

#include "internal.h"

namespace pm {
namespace {

// One lock guards both maps. Results are copied out while it is held, so no caller keeps a
// reference into an entry that another thread may replace.
std::mutex g_mutex;
std::map<HMODULE, PMRESOURCES> g_resources;
std::map<std::string, std::string> g_helpLibraries;  // by upper-case name

// The lambda takes an unsigned char because std::toupper is undefined for negative values, which
// letters above 127 give where char is signed.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// The member pointer picks the list to search, so one locked search serves several resource types.
// The first item with the id wins; out is left untouched when the module or the id is unknown.
template <typename T, typename Id>
bool FindIn(HMODULE hmod, std::vector<T> PMRESOURCES::*list, Id id, T& out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_resources.find(hmod);
    if (it == g_resources.end()) return false;
    for (const T& item : it->second.*list)
        if (item.id == id) {
            out = item;
            return true;
        }
    return false;
}

}  // namespace

bool FindMenu(HMODULE hmod, ULONG id, MENUDEF& out) { return FindIn(hmod, &PMRESOURCES::menus, id, out); }
bool FindAccelTable(HMODULE hmod, ULONG id, ACCELTABLEDEF& out) {
    return FindIn(hmod, &PMRESOURCES::accelTables, id, out);
}
bool FindIcon(HMODULE hmod, ULONG id, ICONDEF& out) { return FindIn(hmod, &PMRESOURCES::icons, id, out); }
bool FindDialog(HMODULE hmod, ULONG id, DLGTEMPLATEDEF& out) { return FindIn(hmod, &PMRESOURCES::dialogs, id, out); }
bool FindHelpTable(HMODULE hmod, USHORT id, HELPTABLE& out) { return FindIn(hmod, &PMRESOURCES::helpTables, id, out); }
bool FindHelpSubTable(HMODULE hmod, USHORT id, HELPSUBTABLEDEF& out) {
    return FindIn(hmod, &PMRESOURCES::helpSubTables, id, out);
}

bool FindHelpLibraryText(const std::string& name, std::string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_helpLibraries.find(Upper(name));
    if (it == g_helpLibraries.end()) return false;
    text = it->second;
    return true;
}

}  // namespace pm

using namespace pm;

BOOL PmSetResources(HMODULE hmod, const PMRESOURCES& resources) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Replaces the module's whole set; nothing of an earlier one is merged in.
    g_resources[hmod] = resources;
    return TRUE;
}

BOOL PmRegisterHelpLibrary(PCSZ pszName, const std::string& text) {
    if (!pszName || !*pszName) return FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Names that differ only in case share one entry, and the later text replaces the earlier.
    g_helpLibraries[Upper(pszName)] = text;
    return TRUE;
}

LONG WinLoadString(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer) {
    if (!pchBuffer || cchMax <= 0) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Emptied before the search, so an unknown module or id leaves a valid empty string.
    pchBuffer[0] = 0;
    auto it = g_resources.find(hmod);
    if (it == g_resources.end()) return 0;
    for (const STRINGDEF& s : it->second.strings)
        if (s.id == id) {
            // One byte is kept for the closing zero: with cchMax 5, "Cancel" is stored as "Canc"
            // and 4 is returned.
            const size_t n = std::min<size_t>(s.text.size(), static_cast<size_t>(cchMax - 1));
            std::memcpy(pchBuffer, s.text.data(), n);
            pchBuffer[n] = 0;
            return static_cast<LONG>(n);
        }
    return 0;
}

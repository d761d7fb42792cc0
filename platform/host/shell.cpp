// Host stand-in: the shell's folder browser, answered from the script, with
// the item lists it hands out and the allocator they are freed with.
#include <stdlib.h>
#include <string.h>

#include <set>

#include "platform/host/machine.h"

namespace {

struct Allocator : IMalloc {
  int references = 0;
  std::set<void*> blocks;
  HRESULT QueryInterface(const void*, void** object) override {
    *object = nullptr;
    return E_FAIL;
  }
  ULONG AddRef() override { return (ULONG)++references; }
  ULONG Release() override {
    if (references <= 0) HostLogCall("IMalloc::Release without a reference");
    return (ULONG)--references;
  }
  void* Alloc(SIZE_T size) override {
    void* block = calloc(1, size ? size : 1);
    if (block) blocks.insert(block);
    return block;
  }
  void* Realloc(void*, SIZE_T) override { return nullptr; }
  void Free(void* block) override {
    if (!block) return;
    if (blocks.erase(block) == 0) {
      HostLogCall("IMalloc::Free of a block it did not allocate");
      return;
    }
    free(block);
  }
  SIZE_T GetSize(void*) override { return 0; }
  int DidAlloc(void* block) override { return blocks.count(block) ? 1 : 0; }
  void HeapMinimize() override {}
};

Allocator allocator;

std::string FileNameOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return name.empty() ? path : name;
}

}  // namespace

void HostResetShell() {
  for (void* block : allocator.blocks) free(block);
  allocator.blocks.clear();
  allocator.references = 0;
}

void HostAddBrowseAnswer(const char* windows_folder) {
  host.browse_answers.push_back(windows_folder ? windows_folder : "");
  host.browse_chooses.push_back(windows_folder != nullptr);
}

void HostFailShell(bool get_malloc, bool get_path) {
  host.shell_fail_malloc = get_malloc;
  host.shell_fail_path = get_path;
}

int HostShellReferences() { return allocator.references; }
size_t HostShellItemsLive() { return allocator.blocks.size(); }

HRESULT HostSHGetMalloc(IMalloc** out) {
  *out = nullptr;
  if (host.shell_fail_malloc) return E_FAIL;
  allocator.AddRef();
  *out = &allocator;
  return S_OK;
}

// The browser runs modally over its owner; the user's choice is the next
// scripted answer, Cancel when there is none.
LPITEMIDLIST HostSHBrowseForFolder(LPBROWSEINFOA info) {
  HostLogCall("SHBrowseForFolder flags " + std::to_string(info->ulFlags) +
              (info->pidlRoot ? " root" : "") + (info->lpfn ? " callback" : ""));
  // The status line as a watcher sees it while the browser is up, as for boxes.
  HostSyncStatus(info->hwndOwner);
  bool choose = false;
  std::string folder;
  if (host.next_browse < host.browse_answers.size()) {
    choose = host.browse_chooses[host.next_browse];
    folder = host.browse_answers[host.next_browse];
    host.next_browse++;
  }
  HostTranscriptLine("browse\t" + HostEscape(info->lpszTitle ? info->lpszTitle : "") + "\t" +
                     (choose ? HostEscape(folder) : "cancel"));
  if (!choose) return nullptr;
  if (info->pszDisplayName) {
    std::string name = FileNameOf(folder).substr(0, MAX_PATH - 1);
    memcpy(info->pszDisplayName, name.c_str(), name.size() + 1);
  }
  char* item = static_cast<char*>(allocator.Alloc(folder.size() + 1));
  if (!item) return nullptr;
  memcpy(item, folder.c_str(), folder.size() + 1);
  return reinterpret_cast<LPITEMIDLIST>(item);
}

// At most MAX_PATH bytes with the NUL, as the system writes them.
BOOL HostSHGetPathFromIDList(LPCITEMIDLIST item, LPSTR path) {
  void* block = const_cast<ITEMIDLIST*>(item);
  if (host.shell_fail_path || !allocator.blocks.count(block)) {
    path[0] = 0;
    return FALSE;
  }
  const char* folder = static_cast<const char*>(block);
  size_t length = strlen(folder);
  if (length >= MAX_PATH) {
    path[0] = 0;
    return FALSE;
  }
  memcpy(path, folder, length + 1);
  return TRUE;
}

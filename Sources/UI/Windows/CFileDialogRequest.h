#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CAttrMap.h"

namespace brv {

/// What a view asks of the file dialog service (CFileDialog::createDialog): which dialog,
/// where it starts, which filters it offers, and the event that carries the answer back.
/// Copied by value: a copy shares nothing with its source.
struct CFileDialogRequest
{
    /// Open a file, save a file, browse for a folder; any other value fails.
    static constexpr int32_t kOpen = 0;
    static constexpr int32_t kSave = 1;
    static constexpr int32_t kFolder = 2;

    int32_t mode = kOpen;
    CString initialFolder = CString(".");   // "." and empty: none; only an absolute folder is used
    CString fileName;                       // proposed name (open and save)
    CString defaultFilter;                  // key preselected; extension given to names without one
    CStringMap<CString> filters;            // extension without "*." -> description, in key order
    bool multiple = false;                  // open: several files; numbered result attributes
    CString eventName;                      // name of the result event
    CAttrMap eventAttributes;               // copied into the result event
    CString folderItem;                     // CLocalData item remembering the last folder; empty: none

    CFileDialogRequest() = default;
    CFileDialogRequest(const CFileDialogRequest& source) { assign(source); }
    CFileDialogRequest& operator=(const CFileDialogRequest& source)
    {
        assign(source);
        return *this;
    }

    void assign(const CFileDialogRequest& source)
    {
        if (&source == this)
            return;
        mode = source.mode;
        initialFolder = source.initialFolder;
        fileName = source.fileName;
        defaultFilter = source.defaultFilter;
        filters.copyFrom(source.filters);
        multiple = source.multiple;
        eventName = source.eventName;
        eventAttributes.copyFrom(source.eventAttributes);
        folderItem = source.folderItem;
    }
};

} // namespace brv

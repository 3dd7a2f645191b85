#pragma once

// The library's process-wide objects are constructed in this order when the library loads,
// before its start-up routine, and destroyed in the reverse order when it unloads, the
// allocator last. C++ leaves the order across source files open; the constructor priority
// fixes it. Each object is defined with BRV_STATIC_ORDER(its place).

namespace brv {

enum EStaticOrder
{
    kStaticAllocator = 1,           // the 255 size classes (kept past unload while held)
    kStaticEmptyString = 2,         // CString::emptyString
    kStaticModulePath = 3,          // the module file path and folder
    kStaticBridgeRegistry = 4,      // the bridge registry's locks and sets
    kStaticResourceTable = 5,       // the embedded-file table
    kStaticApplicationData = 6,     // the two application-data stores
    kStaticSharedRoot = 7,          // the shared root object pointer
    kStaticPlainHandlers = 8,       // the plain object's handler maps
    kStaticCreatorMap = 9,          // type name to factory
    kStaticNotifyServers = 10,      // notify servers by id, and their lock
    kStaticTypeHandlers = 11,       // the per-type handler records
    kStaticTimerClass = 12,         // the timer window class record
    kStaticVizCollector = 13,       // the visualisation collector's lock and pointer
    kStaticParamDataList = 14,      // the parameter data store's list
    kStaticKeyboardHook = 15,       // the keyboard hook's lock and handles
    kStaticEditorWindowClass = 16,  // the editor window class record
    kStaticSharedWindowData = 17,   // the shared window data's list and lock
    kStaticRendererMap = 18,        // the window renderer's lock and map
    kStaticNotAvailableText = 19,   // "[N/A]"
    kStaticActionImageText = 20,    // "[IMG=is.button#HR:Action]"
    kStaticFileDialogClass = 21,    // the file dialog class record
    kStaticConvolutionLock = 23,    // guards the building of partitioned convolutions
    kStaticURLOpenerReaper = 24,    // the browser openers not reaped yet, and their timer
};

} // namespace brv

#define BRV_STATIC_PRIORITY(order) (1000 + 10 * (order))
#define BRV_STATIC_ORDER(order) __attribute__((init_priority(BRV_STATIC_PRIORITY(order))))

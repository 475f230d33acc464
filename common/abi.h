// Translated code follows the Microsoft x64 calling convention on every host.
// On Windows that is the default; elsewhere functions that translated code
// calls, and the pointer type through which it is called, say so explicitly.
#pragma once

#if defined(_WIN32)
#define VLM_MSABI
#else
#define VLM_MSABI __attribute__((ms_abi))
#endif

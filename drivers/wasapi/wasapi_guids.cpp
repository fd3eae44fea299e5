// The identifiers of the WASAPI interfaces, formats and properties the
// back-end names, defined once here rather than taken from a library.
#include <initguid.h>

#include <windows.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <ks.h>
#include <ksmedia.h>
#include <functiondiscoverykeys_devpkey.h>

// Identifiers of the settings dialog template and its controls.
#pragma once

#define IDD_SETTINGS 101

#define IDC_ROLE_LABEL 1001
#define IDC_ROLE 1002
#define IDC_FRAMESIZE 1003
#define IDC_SET 1004
#define IDC_ASIO 1005
#define IDC_DIRECTSOUND 1006
#define IDC_DRIVER 1007
#define IDC_SAMPLERATE 1008
#define IDC_WASAPI 1009
#define IDC_EXCLUSIVE 1010

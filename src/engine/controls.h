// Resource identifiers of the main dialog and the program's private command.
#pragma once

#include "platform/dialog.h"

using plat::IDCANCEL;
using plat::IDOK;

constexpr int IDC_GAUGE = 80;
constexpr int IDC_CLEAR = 10;
constexpr int IDC_OPEN_FILE = 11;
constexpr int IDC_ADDRESS = 100;
constexpr int IDC_USER = 101;
constexpr int IDC_PASSWORD = 102;
constexpr int IDC_TIMEOUT = 103;
constexpr int IDC_AUTHOR = 200;
constexpr int IDC_BASE = 201;
constexpr int IDC_PROGRESS_TEXT = 202;
constexpr int IDC_LINKS = 300;
constexpr int IDC_LOCAL_LINKS = 500;
constexpr int IDC_EXTERNAL_LINKS = 501;
constexpr int IDC_IMAGE_SIZE = 502;
constexpr int IDC_EXCLUDE_302 = 503;
constexpr int IDC_BYPASS_LOCAL_CACHE = 505;
constexpr int IDC_BYPASS_PROXY_CACHE = 506;
constexpr int IDC_WRITE_LOCAL_CACHE = 507;
constexpr int IDC_ONLY_ERRORS = 600;
constexpr int IDC_EVERYTHING = 601;

// Private command: WM_COMMAND with this first parameter and a percentage as
// the second sets the gauge.
constexpr int CMD_SET_GAUGE = 9998;

// Names of the two dialog templates.
inline constexpr const char kTemplateEnglish[] = "LINTROVE";
inline constexpr const char kTemplateFrench[] = "LINTROVE_FR";

// Registers both templates with the dialog layer (idempotent).
void RegisterLintroveTemplates();

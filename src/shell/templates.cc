// The two templates of the main dialog, English and French: the same 34
// controls in the same order (the tab order), positions in dialog units.
// Where a French text is longer than its English one ("Temps max :") its
// control is wider, taking room its neighbour does not need, so that every
// text fits in the dialog font. The report-content buttons, the queue and
// the author button are tab stops, so the keyboard reaches every control
// that takes input; the gauge only shows. No two controls of a template
// share an &-letter, nor with the Suspend caption or the bar the desktop
// puts above the queue (Show, Find, Export).
#include <iterator>

#include "engine/controls.h"

using namespace plat;

namespace {

// One id shared by the captions, the group box and the dividing frame, so a lookup by it cannot
// tell them apart. The two texts that start empty, IDC_BASE and IDC_PROGRESS_TEXT, therefore have
// ids of their own.
constexpr int S = IDC_STATIC;
using K = ControlKind;

// Each row gives id, kind, style and text, then x, y, width and height. A row's place in the array
// counts apart from its position: Exclude 302 stands on the report-content line (y 66) but is
// reached after Everything and before the cache boxes. The address box's height of 89 includes its
// dropped list, as in Win32 templates, so it covers the rows below only while open. The &-letters
// taken are O, N, E, I, R, Y, 3, B, P, W, L, S, C and Q.
constexpr ControlTemplate kEnglish[] = {
    {S, K::Static, SS_RIGHT | WS_GROUP, "Location :", 4, 6, 40, 10},
    {IDC_ADDRESS, K::ComboBox, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, "", 46, 4, 230, 89},
    {IDC_OPEN_FILE, K::PushButton, WS_TABSTOP, "&Open File", 280, 3, 50, 14},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Username :", 16, 34, 60, 10},
    {IDC_USER, K::Edit, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, "", 80, 32, 50, 12},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Password :", 146, 34, 40, 10},
    {IDC_PASSWORD, K::Edit, WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP, "", 190, 32, 50, 12},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Timeout :", 256, 34, 34, 10},
    {IDC_TIMEOUT, K::Edit, WS_BORDER | WS_TABSTOP, "", 294, 32, 14, 12},
    {S, K::Static, SS_LEFT | WS_GROUP, "s", 311, 34, 7, 9},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Check :", 16, 51, 60, 8},
    {IDC_LOCAL_LINKS, K::CheckBox, WS_TABSTOP, " Local li&nks", 80, 50, 70, 12},
    {IDC_EXTERNAL_LINKS, K::CheckBox, WS_TABSTOP, " &External links", 150, 50, 70, 12},
    {IDC_IMAGE_SIZE, K::CheckBox, WS_TABSTOP, " &Images -> size", 220, 50, 84, 12},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Report content :", 16, 67, 60, 8},
    {S, K::GroupBox, 0, " Options ", 10, 20, 320, 78},
    {IDC_ONLY_ERRORS, K::RadioButton, WS_TABSTOP, " Only e&rrors", 80, 66, 70, 12},
    {IDC_EVERYTHING, K::RadioButton, WS_TABSTOP, " Ever&ything", 150, 66, 70, 12},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Cache :", 16, 82, 60, 8},
    {IDC_EXCLUDE_302, K::CheckBox, WS_TABSTOP, " Exclude error &302 and 0", 220, 66, 100, 12},
    {IDC_BYPASS_LOCAL_CACHE, K::CheckBox, WS_TABSTOP, " &Bypass local c.", 80, 81, 70, 12},
    {IDC_BYPASS_PROXY_CACHE, K::CheckBox, WS_TABSTOP, " Bypass &proxy c.", 150, 81, 70, 12},
    {IDC_WRITE_LOCAL_CACHE, K::CheckBox, WS_TABSTOP, " &Write to local c.", 220, 81, 84, 12},
    {S, K::Static, SS_RIGHT | WS_GROUP, "&Links to check :", 5, 105, 60, 10},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Base HREF :", 130, 104, 46, 10},
    {IDC_BASE, K::Static, SS_LEFT | WS_BORDER | WS_GROUP, "", 180, 102, 150, 12},
    {IDC_LINKS, K::ListBox, WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_USETABSTOPS | WS_TABSTOP, "", 10, 118, 320, 108},
    {IDC_PROGRESS_TEXT, K::Static, SS_LEFT | WS_GROUP, "", 100, 228, 70, 8},
    {IDC_GAUGE, K::OwnerDrawButton, 0, "", 180, 226, 100, 12},
    {S, K::Frame, 0, "", 0, 242, 340, 1},
    {IDOK, K::DefPushButton, WS_TABSTOP, "&Start", 174, 250, 50, 16},
    {IDC_CLEAR, K::PushButton, WS_TABSTOP, "&Clear list", 228, 250, 50, 16},
    {IDCANCEL, K::PushButton, WS_TABSTOP, "&Quit", 282, 250, 50, 16},
    {IDC_AUTHOR, K::PushButton, WS_TABSTOP, "By", 10, 251, 150, 14},
};

// Row for row the ids and kinds of kEnglish, so a control added or moved there needs the same
// here. Wider captions grow to the left and keep their right edge: "Temps max :" starts at 246 and
// is 44 wide, ending at 290 like the English 256 + 34, 4 units before its field. The &-letters
// follow the French words: O, N, X, I, U, T, 3, A, P, C, L, D, E and Q are taken.
constexpr ControlTemplate kFrench[] = {
    {S, K::Static, SS_RIGHT | WS_GROUP, "Adresse :", 4, 6, 40, 10},
    {IDC_ADDRESS, K::ComboBox, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, "", 46, 4, 230, 89},
    {IDC_OPEN_FILE, K::PushButton, WS_TABSTOP, "&Ouvrir", 280, 3, 50, 14},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Nom utilisateur :", 16, 34, 60, 10},
    {IDC_USER, K::Edit, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, "", 80, 32, 50, 12},
    {S, K::Static, SS_CENTER | WS_GROUP, "Mot de passe :", 136, 34, 50, 10},
    {IDC_PASSWORD, K::Edit, WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP, "", 190, 32, 50, 12},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Temps max :", 246, 34, 44, 10},
    {IDC_TIMEOUT, K::Edit, WS_BORDER | WS_TABSTOP, "", 294, 32, 14, 12},
    {S, K::Static, SS_LEFT | WS_GROUP, "s", 311, 34, 7, 9},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Vérifier :", 16, 51, 60, 8},
    {IDC_LOCAL_LINKS, K::CheckBox, WS_TABSTOP, " Lie&ns locaux", 80, 50, 70, 12},
    {IDC_EXTERNAL_LINKS, K::CheckBox, WS_TABSTOP, " Liens e&xternes", 150, 50, 70, 12},
    {IDC_IMAGE_SIZE, K::CheckBox, WS_TABSTOP, " &Images -> taille", 220, 50, 84, 12},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Contenu rapport :", 16, 67, 60, 8},
    {S, K::GroupBox, 0, " Options ", 10, 20, 320, 78},
    {IDC_ONLY_ERRORS, K::RadioButton, WS_TABSTOP, " Erreurs se&ules", 80, 66, 70, 12},
    {IDC_EVERYTHING, K::RadioButton, WS_TABSTOP, " &Tout", 150, 66, 70, 12},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Cache :", 16, 82, 60, 8},
    {IDC_EXCLUDE_302, K::CheckBox, WS_TABSTOP, " Exclure l'erreur &302 et 0", 220, 66, 100, 12},
    {IDC_BYPASS_LOCAL_CACHE, K::CheckBox, WS_TABSTOP, " S&auter c. local", 80, 81, 70, 12},
    {IDC_BYPASS_PROXY_CACHE, K::CheckBox, WS_TABSTOP, " Sauter &proxy", 150, 81, 70, 12},
    {IDC_WRITE_LOCAL_CACHE, K::CheckBox, WS_TABSTOP, " Ecrire dans &c. local", 220, 81, 84, 12},
    {S, K::Static, SS_RIGHT | WS_GROUP, "&Liens à vérifier :", 5, 105, 60, 10},
    {S, K::Static, SS_RIGHT | WS_GROUP, "Domaine :", 130, 104, 46, 10},
    {IDC_BASE, K::Static, SS_LEFT | WS_BORDER | WS_GROUP, "", 180, 102, 150, 12},
    {IDC_LINKS, K::ListBox, WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_USETABSTOPS | WS_TABSTOP, "", 10, 118, 320, 108},
    {IDC_PROGRESS_TEXT, K::Static, SS_LEFT | WS_GROUP, "", 100, 228, 70, 8},
    {IDC_GAUGE, K::OwnerDrawButton, 0, "", 180, 226, 100, 12},
    {S, K::Frame, 0, "", 0, 242, 340, 1},
    {IDOK, K::DefPushButton, WS_TABSTOP, "&Démarrer", 174, 250, 50, 16},
    {IDC_CLEAR, K::PushButton, WS_TABSTOP, "&Effacer liste", 228, 250, 50, 16},
    {IDCANCEL, K::PushButton, WS_TABSTOP, "&Quitter", 282, 250, 50, 16},
    {IDC_AUTHOR, K::PushButton, WS_TABSTOP, "Par", 12, 251, 150, 14},
};

// Dialog units scale with the font, so another face or size here resizes the whole layout.
// Controls have to fit the 340 by 270 given: the bottom buttons end at 250 + 16 = 266, and Quit
// ends at 282 + 50 = 332.
constexpr DialogTemplate kEnglishDialog = {kTemplateEnglish, "Lintrove", 30, 30, 340, 270,
                                           "MS Sans Serif", 8, kEnglish, std::size(kEnglish)};
constexpr DialogTemplate kFrenchDialog = {kTemplateFrench, "Lintrove (Vérifie les liens web)",
                                          30, 30, 340, 270, "MS Sans Serif", 8, kFrench,
                                          std::size(kFrench)};

// Stops the build when a row is added to or dropped from one language only; a new control takes a
// row in both arrays and a new number here. Only counts are compared: rows swapped in one array
// still compile.
static_assert(std::size(kEnglish) == 34 && std::size(kFrench) == 34);

}  // namespace

// The tables have internal linkage, so nothing outside can reach them before this has run. Both
// languages are registered, whichever is in use, which leaves the choice to the template id. The
// addresses handed over stay valid because the tables have static storage.
void RegisterLintroveTemplates() {
  RegisterDialogTemplate(&kEnglishDialog);
  RegisterDialogTemplate(&kFrenchDialog);
}

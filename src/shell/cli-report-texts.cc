// The words of the CI outputs in English and French, all in one place. The
// French forms agree with "adresses" (feminine plural): "3 cassées".
#include "shell/cli-report-internal.h"

namespace clireport {

namespace {

/// One text in both languages, each in its singular and plural form (the
/// same where the word does not change).
struct Words {
  const char* englishOne;
  const char* englishMany;
  const char* frenchOne;
  const char* frenchMany;
};

// Indexed by LinkKind.
constexpr Words kKindWords[kLinkKindCount] = {
    {"ok", "ok", "ok", "ok"},
    {"skipped", "skipped", "sautée", "sautées"},
    {"redirected", "redirected", "redirigée", "redirigées"},
    {"broken", "broken", "cassée", "cassées"},
    {"blocked", "blocked", "bloquée", "bloquées"},
    {"throttled", "throttled", "limitée", "limitées"},
    {"server error", "server errors", "erreur serveur", "erreurs serveur"},
    {"timed out", "timed out", "hors délai", "hors délai"},
    {"unresolved", "unresolved", "non résolue", "non résolues"},
    {"refused", "refused", "refusée", "refusées"},
    {"TLS error", "TLS errors", "erreur TLS", "erreurs TLS"},
    {"invalid", "invalid", "invalide", "invalides"},
    {"read in part", "read in part", "lue en partie", "lues en partie"},
};

struct TextRow {
  Text id;
  Words words;
};

constexpr TextRow kTexts[] = {
    {Text::kChecked, {"checked", "checked", "vérifiée", "vérifiées"}},
    {Text::kNew, {"new", "new", "nouvelle", "nouvelles"}},
    {Text::kKnown, {"known", "known", "connue", "connues"}},
    {Text::kFixed, {"fixed", "fixed", "corrigée", "corrigées"}},
    {Text::kMdTitle, {"Lintrove link check", "", "Vérification des liens par Lintrove", ""}},
    {Text::kMdStart, {"Start address", "", "Adresse de départ", ""}},
    {Text::kMdKindHeader, {"| Kind | Count |", "", "| Type | Nombre |", ""}},
    {Text::kMdFailures, {"Failures", "", "Échecs", ""}},
    {Text::kMdNewFailures, {"New failures", "", "Nouveaux échecs", ""}},
    {Text::kMdKnownFailures, {"Known failures", "", "Échecs connus", ""}},
    {Text::kMdNoFailure, {"None.", "", "Aucun.", ""}},
    {Text::kMdRowHeader,
     {"| Line | Target | Kind | Status | Text |", "", "| Ligne | Cible | Type | Statut | Texte |", ""}},
    {Text::kMdStartItem, {"(start addresses)", "", "(adresses de départ)", ""}},
    {Text::kMdMoreOne, {"…and 1 more failure not shown.", "", "… et 1 autre échec non affiché.", ""}},
    {Text::kMdMoreMany, {"…and %s more failures not shown.", "", "… et %s autres échecs non affichés.", ""}},
    {Text::kMdImage, {"(image)", "", "(image)", ""}},
};

const char* Pick(const Words& w, bool french, long long count) {
  // English takes the plural for anything but one, French from two on.
  const bool many = french ? count >= 2 : count != 1;
  const char* one = french ? w.frenchOne : w.englishOne;
  const char* other = french ? w.frenchMany : w.englishMany;
  return many && *other ? other : one;
}

}  // namespace

const char* TextOf(Text id, bool french, long long count) {
  for (const TextRow& row : kTexts) {
    if (row.id == id) return Pick(row.words, french, count);
  }
  return "";
}

const char* KindWord(LinkKind kind, long long count, bool french) {
  int i = static_cast<int>(kind);
  if (i < 0 || i >= kLinkKindCount) i = static_cast<int>(LinkKind::kBroken);
  return Pick(kKindWords[i], french, count);
}

}  // namespace clireport

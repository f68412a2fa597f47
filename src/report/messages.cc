// The string table. English entries carry the identifier, French ones the
// identifier plus 1000; both are UTF-8.
#include "report/messages.h"

#include <algorithm>
#include <iterator>

#include "base/bstr.h"
#include "state/globals.h"

namespace {

// Looks up the program's user-visible texts, in English or French, from one constant table sorted
// by identifier. FindMessage does the binary search on the exact table identifier; the other three
// functions first read the global bFrench, add 1000 when it is set, and then call it. MessageText
// and StatusText hand back a pointer to the literal itself, while LoadSt copies the text into the
// global buffer szString and records a failed copy in bTooLong. They also differ on a missing
// entry: FindMessage and StatusText give null, MessageText and LoadSt an empty string.
struct Message {
  // The search key, unique across both languages. Because French sits 1000 higher, English
  // identifiers can't use a number whose French neighbour is taken: 1 to 511 pair with 1001 to
  // 1511, so the later English blocks start at 2000 and pair with 3000 upwards. HTTP status codes
  // from 100 up are used directly as identifiers, which keeps 100 to 999 for them. In the words
  // for links, the plural stands 20 above the singular: 2010 is "TLS error" and 2030 "TLS errors",
  // with 3010 and 3030 in French.
  int id;
  // A string literal, so it lives as long as the program and nobody frees it. Many texts are
  // printf-style formats, and the language is picked here without the caller knowing, so both
  // versions must take the same conversions in the same order: 4 and 1004 both take %5d and then
  // %s. A percent sign to be shown in such a format is doubled, as in 22. Line ends, the & of menu
  // entries, the tab before a shortcut and the indentation of continued help lines are part of the
  // text. Accented letters take more than one byte in UTF-8, so byte length isn't character count.
  const char* text;
};

// Kept sorted by identifier.
constexpr Message kMessages[] = {
    {1, "> Link in %s\r\n"},
    {2, "> Error: "},
    {3, "> Link to %s\r\n\r\n"},
    {4, "%5d Kb for %s\r\n"},
    {5, "%5d Kb Total size (%d s)\r\n\r\n"},
    {6, "Lintrove %s report, %s\r\n\r\n"},
    {7, "&Suspend"},
    {8, "\tSkipped"},
    {10, "&Start"},
    {11, "Unable to create LOG file"},
    {12, "The base address is too long: %s"},
    {20, "Usage: lintrove-cli [OPTIONS] ADDRESS\n"
         "Checks the links of a web site or of local HTML files and writes a report.\n"
         "\n"
         "ADDRESS is an http:// or https:// address (a bare host/path gets http://),\n"
         "a local file or directory, or a list import (list.csv#2, or # for the built-in pair).\n"
         "\n"
         "Options:\n"},
    {21, "%s; report %s\n"},
    {22, "%d / %d  %d %%  %s"},
    {23, "lintrove-cli: unknown option %s (see --help)\n"},
    {24, "lintrove-cli: no address given (see --help)\n"},
    {25, "lintrove-cli: no run could start: %s\n"},
    {26, "lintrove-cli: interrupted; the report holds what was checked so far\n"},
    {27, "Password for %s: "},
    {28, "Report: %s\n"},
    {29, "lintrove-cli: cannot write %s: %s\n"},
    {30, "lintrove-cli: option %s needs a value (see --help)\n"},
    {31, "lintrove-cli: %s takes a whole number, not '%s'\n"},
    {32, "lintrove-cli: cannot use the settings file %s: %s\n"},
    {33, "lintrove-cli: one address only; %s is one too many (see --help)\n"},
    {34, "lintrove-cli: interrupted at the password prompt; nothing was checked\n"},
    {35, "  --timeout SECONDS                      time-out of every request\n"
         "  --user NAME                            user name for sites that ask for one;\n"
         "                                         the password comes from LINTROVE_PASSWORD\n"
         "                                         or is asked for on the terminal\n"
         "  --max-level N                          explore external pages during the first N levels\n"
         "                                         (this run only)\n"
         "  --settings FILE                        use FILE as the settings file (by default\n"
         "                                         LINTROVE.INI beside the program when one is there,\n"
         "                                         else $XDG_CONFIG_HOME/lintrove/LINTROVE.INI)\n"
         "  --save                                 save this run's options in the settings file,\n"
         "                                         as the desktop program does (without it they\n"
         "                                         apply to this run only)\n"
         "  --read-only-settings                   read the settings file, write nothing back\n"
         "                                         (also LINTROVE_SETTINGS_READONLY=1); the report\n"
         "                                         is the first free lintrv00.LOG..lintrv99.LOG\n"
         "  --cache FILE                           keep the answers in FILE between runs and ask the\n"
         "                                         servers only whether they changed\n"
         "  --no-cache                             neither read nor write the cache in this run\n"
         "  --cache-size N                         keep at most N answers (1000000), the oldest go\n"
         "  --cache-max-age AGE                    use an answer from outside the site without asking\n"
         "                                         while it is younger than AGE (seconds, or with s,\n"
         "                                         m, h or d; 1d)\n"
         "  --cache-max-age-inside AGE             the same for the site's own addresses (0: always\n"
         "                                         asked whether they changed)\n"
         "  --print                                write the finished report to standard output\n"
         "  --quiet                                print nothing but errors\n"
         "  --help, --version                      show this text, or the version\n"
         "\n"
         "Outputs for CI, written at the end (several may be given):\n"
         "  --json FILE                            the queue as JSON, each item with its failure kind\n"
         "                                         and where its link stands on the page\n"
         "  --json-images                          the image checks in the JSON too\n"
         "  --sarif FILE                           the failures as SARIF 2.1.0, on their lines\n"
         "  --junit FILE                           one JUnit test case per checked address\n"
         "  --markdown FILE                        a Markdown job summary\n"
         "  --baseline FILE                        an earlier run's --json or --sarif file: only\n"
         "                                         failures it does not hold fail the run\n"
         "\n"
         "Exit status: 0 every address and image fine (with --baseline: no new failure),\n"
         "1 some address or image failed or could not be checked (with --baseline: a new\n"
         "failure), 2 no run could start, the baseline could not be read, or an output could\n"
         "not be written. A status --accept names counts as fine; a kind --warn names, and a\n"
         "wall for robots without --strict, is shown but fails nothing, in every output.\n"},
    {36, "lintrove-cli: --save cannot be given with read-only settings\n"},
    {40, "> Not scanned past %u bytes\r\n"},
    {41, "> Too long, not checked: %s\r\n"},
    {42, "> Queue full (%d items): later links are not checked\r\n"},
    {43, "%u page read only in part\n"},
    {44, "%u pages read only in part\n"},
    {45, "%u reference too long, not checked\n"},
    {46, "%u references too long, not checked\n"},
    {47, "queue full: later links were not checked\n"},
    {48, "%d / %d (queue full)"},
    {50, "The report %s could not be written whole (%s): it lacks what came after that."},
    {51, "lintrove-cli: cannot create the report %s: %s\n"},
    {52, "The settings file %s cannot be used (%s): nothing was checked."},
    {53, "The stored password cannot be read: %s. It is kept as it is; type it again to replace it."},
    {54, "the key file %s can be read by other users (make it private: chmod 600)"},
    {55, "the key file %s is missing, unreadable or damaged"},
    {56, "The password cannot be stored: %s. It is used for this run only."},
    {57, "lintrove-cli: cannot write to standard output: %s\n"},
    {58, "the stored value is damaged"},
    {59, "a wall for robots (999, a robot challenge) fails\n                                         the run (or it is only a warning)"},
    {60, "ask each host once for a page that cannot exist,\n                                         and find pages that only say \"not found\" (or not)"},
    {61, "statuses that count as fine (403,429 or 400..404);\n                                         HOST=LIST for one host only (repeatable)"},
    {62, "kinds shown but never failing the run (throttled,\n                                         walled); HOST=KINDS for one host only (repeatable)"},
    {63, "do not check what the pattern matches whole\n                                         (ECMAScript syntax; repeatable)"},
    {64, "check what the pattern matches, even if excluded"},
    {65, "check what the pattern matches as REPLACEMENT ($1)"},
    {66, "send the header to HOST only, its value from the\n                                         environment variable VAR; never written anywhere"},
    {67, "rules from FILE: exclude REGEX, include REGEX or\n                                         remap REGEX REPLACEMENT lines, # comments"},
    {68, "lintrove-cli: %s refused: %s\n"},
    {70, "No program could be started to show the report. It is here:\n%s"},
    {71, "No mail program could be started to write to %s."},
    {72, "This address is longer than the 249 characters that can be checked."},
    {73, "&Copy address"},
    {74, "&Open"},
    {75, "Open the &page it was found on"},
    {76, "Copy all &failures"},
    {77, "Found on %s"},
    {78, "Not checked yet"},
    {79, "No program could be started to open %s."},
    {80, "queue links inside the site (or not)"},
    {81, "check links leading out of the site (or not)"},
    {82, "size the images of every page (or not)"},
    {83, "do not report 302 redirects and their targets (or do)"},
    {84, "report every page, or only failures"},
    {85, "bypass the local cache (or not)"},
    {86, "ask proxies for a fresh copy (or not)"},
    {87, "write to the local cache (or not)"},
    {88, "at most N requests to one server at once, the next\n"
         "                                         ones fetched ahead (default 8; 1: one at a time)"},
    {89, "waiting %u s for %s"},
    {90, "> Redirect chain stopped after %d\r\n"},
    {91, "> Soft 404: the server answers an address that does not exist with this page\r\n"},
    {92, "lintrove-cli: %s cannot use '%s': it takes an existing folder or an http:// or https:// address (see --help)\n"},
    {93, "the folder that references beginning with '/' name\n"
         "                                         in a local run (default: the start folder)"},
    {94, "the address the site is published at: its links\n"
         "                                         name the files below the root in a local run"},
    {95, "in a local run, a name that is no file nor folder\n"
         "                                         also tries NAME.html and NAME.htm (or not)"},
    {96, "> Above the site's root: %s\r\n"},
    {97, "%u reference above the site's root\n"},
    {98, "%u references above the site's root\n"},
    {99, "Unknown"},
    {100, "Continue"},
    {101, "Switching protocols"},
    {102, "Processing"},
    {103, "Early hints"},
    {200, "OK"},
    {201, "Object created (new URL)"},
    {202, "Async completion (TBS)"},
    {203, "Partial completion"},
    {204, "No info to return"},
    {205, "Reset content"},
    {206, "Partial content"},
    {207, "Multi-status"},
    {208, "Already reported"},
    {226, "IM used"},
    {300, "Multiple choices"},
    {301, "Moved permanently"},
    {302, "Moved temporarily"},
    {303, "See other"},
    {304, "Not modified"},
    {305, "Use proxy"},
    {306, "Unused"},
    {307, "Temporary redirect"},
    {308, "Permanent redirect"},
    {400, "Bad request"},
    {401, "Access denied"},
    {402, "Payment required"},
    {403, "Forbidden"},
    {404, "Not found"},
    {405, "Method is not allowed"},
    {406, "No response acceptable to client found"},
    {407, "Proxy authentication required"},
    {408, "Server timed out waiting for request"},
    {409, "User should resubmit with more info"},
    {410, "The resource is no longer available"},
    {411, "Couldn't authorize client"},
    {412, "Precondition failed"},
    {413, "Content too large"},
    {414, "URI too long"},
    {415, "Unsupported media type"},
    {416, "Range not satisfiable"},
    {417, "Expectation failed"},
    {418, "Unused"},
    {421, "Misdirected request"},
    {422, "Unprocessable content"},
    {423, "Locked"},
    {424, "Failed dependency"},
    {425, "Too early"},
    {426, "Upgrade required"},
    {428, "Precondition required"},
    {429, "Too many requests"},
    {431, "Request header fields too large"},
    {451, "Unavailable for legal reasons"},
    {500, "Internal server error"},
    {501, "Not implemented"},
    {502, "Bad gateway"},
    {503, "Service unavailable"},
    {504, "Gateway timeout"},
    {505, "HTTP version not supported"},
    {506, "Variant also negotiates"},
    {507, "Insufficient storage"},
    {508, "Loop detected"},
    {510, "Not extended"},
    {511, "Network authentication required"},
    {1001, "> Lien dans %s\r\n"},
    {1002, "> Erreur: "},
    {1003, "> Lien vers %s\r\n\r\n"},
    {1004, "%5d Kb pour %s\r\n"},
    {1005, "%5d Kb taille totale (%d s)\r\n\r\n"},
    {1006, "Rapport de Lintrove %s, %s\r\n\r\n"},
    {1007, "&Suspendre"},
    {1008, "\tSauté"},
    {1010, "&Démarrer"},
    {1011, "Unable to create LOG file"},
    {1012, "L'adresse de base est trop longue : %s"},
    {1020, "Usage : lintrove-cli [OPTIONS] ADRESSE\n"
           "Vérifie les liens d'un site web ou de fichiers HTML locaux et écrit un rapport.\n"
           "\n"
           "ADRESSE est une adresse http:// ou https:// (un hôte/chemin seul reçoit http://),\n"
           "un fichier ou un répertoire local, ou une importation de liste (liste.csv#2, ou #).\n"
           "\n"
           "Options :\n"},
    {1021, "%s ; rapport %s\n"},
    {1022, "%d / %d  %d %%  %s"},
    {1023, "lintrove-cli : option inconnue %s (voir --help)\n"},
    {1024, "lintrove-cli : aucune adresse donnée (voir --help)\n"},
    {1025, "lintrove-cli : aucune vérification n'a pu commencer : %s\n"},
    {1026, "lintrove-cli : interrompu ; le rapport contient ce qui a été vérifié\n"},
    {1027, "Mot de passe pour %s : "},
    {1028, "Rapport : %s\n"},
    {1029, "lintrove-cli : impossible d'écrire %s : %s\n"},
    {1030, "lintrove-cli : l'option %s demande une valeur (voir --help)\n"},
    {1031, "lintrove-cli : %s demande un nombre entier, pas « %s »\n"},
    {1032, "lintrove-cli : impossible d'utiliser le fichier de réglages %s : %s\n"},
    {1033, "lintrove-cli : une seule adresse ; %s est de trop (voir --help)\n"},
    {1034, "lintrove-cli : interrompu à la demande du mot de passe ; rien n'a été vérifié\n"},
    {1035, "  --timeout SECONDES                     temps maximum de chaque requête\n"
           "  --user NOM                             nom d'utilisateur pour les sites qui le demandent ;\n"
           "                                         le mot de passe vient de LINTROVE_PASSWORD\n"
           "                                         ou est demandé sur le terminal\n"
           "  --max-level N                          explorer les pages externes pendant N niveaux\n"
           "                                         (pour cette vérification seulement)\n"
           "  --settings FICHIER                     utiliser FICHIER comme fichier de réglages (par\n"
           "                                         défaut LINTROVE.INI à côté du programme s'il y est,\n"
           "                                         sinon $XDG_CONFIG_HOME/lintrove/LINTROVE.INI)\n"
           "  --save                                 enregistrer les options de cette vérification,\n"
           "                                         comme le programme de bureau (sans elle, elles ne\n"
           "                                         valent que pour cette vérification)\n"
           "  --read-only-settings                   lire les réglages sans rien y écrire (aussi\n"
           "                                         LINTROVE_SETTINGS_READONLY=1) ; le rapport est le\n"
           "                                         premier lintrv00.LOG..lintrv99.LOG libre\n"
           "  --cache FICHIER                        garder les réponses dans FICHIER d'une vérification\n"
           "                                         à l'autre et ne demander aux serveurs que si elles ont changé\n"
           "  --no-cache                             ne pas lire ni écrire le cache pour cette vérification\n"
           "  --cache-size N                         garder au plus N réponses (1000000), les plus anciennes partent\n"
           "  --cache-max-age DURÉE                  reprendre sans demander une réponse hors du site plus\n"
           "                                         jeune que DURÉE (secondes, ou avec s, m, h ou d ; 1d)\n"
           "  --cache-max-age-inside DURÉE           de même pour les adresses du site (0 : toujours\n"
           "                                         demander si elles ont changé)\n"
           "  --print                                écrire le rapport fini sur la sortie standard\n"
           "  --quiet                                n'afficher que les erreurs\n"
           "  --help, --version                      afficher ce texte, ou la version\n"
           "\n"
           "Sorties pour l'intégration continue, écrites à la fin (plusieurs à la fois) :\n"
           "  --json FICHIER                         la file en JSON, chaque élément avec son type\n"
           "                                         d'échec et la place de son lien dans la page\n"
           "  --json-images                          les vérifications d'images aussi dans le JSON\n"
           "  --sarif FICHIER                        les échecs en SARIF 2.1.0, sur leurs lignes\n"
           "  --junit FICHIER                        un cas de test JUnit par adresse vérifiée\n"
           "  --markdown FICHIER                     un résumé en Markdown\n"
           "  --baseline FICHIER                     le fichier --json ou --sarif d'une vérification\n"
           "                                         antérieure : seuls les échecs qu'il ne contient\n"
           "                                         pas font échouer la vérification\n"
           "\n"
           "Code de sortie : 0 tout va bien (avec --baseline : aucun nouvel échec), 1 une adresse\n"
           "ou une image en erreur ou non vérifiable (avec --baseline : un nouvel échec), 2 aucune\n"
           "vérification lancée, fichier de référence illisible ou sortie impossible à écrire.\n"
           "Un statut nommé par --accept compte comme bon ; un type nommé par --warn, et un mur\n"
           "pour robots sans --strict, est montré sans rien faire échouer, dans chaque sortie.\n"},
    {1036, "lintrove-cli : --save ne peut pas être donnée avec des réglages en lecture seule\n"},
    {1040, "> Non analysée au-delà de %u octets\r\n"},
    {1041, "> Trop longue, non vérifiée : %s\r\n"},
    {1042, "> File pleine (%d éléments) : les liens suivants ne sont pas vérifiés\r\n"},
    {1043, "%u page lue en partie seulement\n"},
    {1044, "%u pages lues en partie seulement\n"},
    {1045, "%u référence trop longue, non vérifiée\n"},
    {1046, "%u références trop longues, non vérifiées\n"},
    {1047, "file pleine : les liens suivants n'ont pas été vérifiés\n"},
    {1048, "%d / %d (file pleine)"},
    {1050, "Le rapport %s n'a pas pu être écrit en entier (%s) : il lui manque la suite."},
    {1051, "lintrove-cli : impossible de créer le rapport %s : %s\n"},
    {1052, "Le fichier de réglages %s est inutilisable (%s) : rien n'a été vérifié."},
    {1053, "Le mot de passe enregistré est illisible : %s. Il est gardé tel quel ; tapez-le de nouveau pour le remplacer."},
    {1054, "le fichier de clé %s est lisible par d'autres utilisateurs (rendez-le privé : chmod 600)"},
    {1055, "le fichier de clé %s est absent, illisible ou abîmé"},
    {1056, "Le mot de passe ne peut pas être enregistré : %s. Il ne sert que pour cette vérification."},
    {1057, "lintrove-cli : impossible d'écrire sur la sortie standard : %s\n"},
    {1058, "la valeur enregistrée est abîmée"},
    {1059, "un mur pour robots (999, un défi anti-robot) fait\n                                         échouer la vérification (ou n'est qu'un avertissement)"},
    {1060, "demander à chaque hôte une page qui ne peut exister,\n                                         et trouver les pages qui disent « introuvable » (ou non)"},
    {1061, "statuts comptés comme bons (403,429 ou 400..404) ;\n                                         HÔTE=LISTE pour un seul hôte (répétable)"},
    {1062, "types montrés sans faire échouer (throttled,walled) ;\n                                         HÔTE=TYPES pour un seul hôte (répétable)"},
    {1063, "ne pas vérifier ce que le motif couvre en entier\n                                         (syntaxe ECMAScript ; répétable)"},
    {1064, "vérifier ce que le motif couvre, même exclu"},
    {1065, "vérifier ce que le motif couvre sous la forme REMPLACEMENT ($1)"},
    {1066, "envoyer l'en-tête à HÔTE seulement, sa valeur venant de\n                                         la variable d'environnement VAR ; écrite nulle part"},
    {1067, "règles lues dans FICHIER : lignes exclude MOTIF, include\n                                         MOTIF ou remap MOTIF REMPLACEMENT, # commentaires"},
    {1068, "lintrove-cli : %s refusé : %s\n"},
    {1070, "Aucun programme n'a pu être lancé pour afficher le rapport.\nIl se trouve ici :\n%s"},
    {1071, "Aucun programme de messagerie n'a pu être lancé pour écrire à %s."},
    {1072, "Cette adresse dépasse les 249 caractères qui peuvent être vérifiés."},
    {1073, "&Copier l'adresse"},
    {1074, "&Ouvrir"},
    {1075, "Ouvrir la &page où il a été trouvé"},
    {1076, "Copier toutes les &erreurs"},
    {1077, "Trouvé sur %s"},
    {1078, "Pas encore vérifié"},
    {1079, "Aucun programme n'a pu être lancé pour ouvrir %s."},
    {1080, "mettre en file les liens du site (ou non)"},
    {1081, "vérifier les liens sortant du site (ou non)"},
    {1082, "mesurer les images de chaque page (ou non)"},
    {1083, "ne pas signaler les redirections 302 ni leurs cibles (ou si)"},
    {1084, "tout rapporter, ou seulement les erreurs"},
    {1085, "sauter le cache local (ou non)"},
    {1086, "demander aux proxys une copie fraîche (ou non)"},
    {1087, "écrire dans le cache local (ou non)"},
    {1088, "au plus N requêtes à la fois par serveur, les suivantes\n"
           "                                         demandées d'avance (8 par défaut ; 1 : une à la fois)"},
    {1089, "attente de %u s pour %s"},
    {1090, "> Chaîne de redirections arrêtée après %d\r\n"},
    {1091, "> Fausse page : le serveur répond ainsi à une adresse qui n'existe pas\r\n"},
    {1092, "lintrove-cli : %s ne peut pas utiliser « %s » : il lui faut un dossier existant ou une adresse http:// ou https:// (voir --help)\n"},
    {1093, "le dossier que nomment les références commençant par\n"
         "                                         « / » en local (par défaut : le dossier de départ)"},
    {1094, "l'adresse où le site est publié : ses liens nomment\n"
         "                                         les fichiers sous la racine en local"},
    {1095, "en local, un nom qui n'est ni fichier ni dossier\n"
         "                                         essaie aussi NOM.html et NOM.htm (ou non)"},
    {1096, "> Au-dessus de la racine du site : %s\r\n"},
    {1097, "%u référence au-dessus de la racine du site\n"},
    {1098, "%u références au-dessus de la racine du site\n"},
    {1099, "Inconnu"},
    {1100, "Continuer"},
    {1101, "Changement de protocole"},
    {1102, "Traitement en cours"},
    {1103, "Premières indications"},
    {1200, "OK"},
    {1201, "Objet créé (nouvelle URL)"},
    {1202, "Async terminé (TBS)"},
    {1203, "Fin partielle"},
    {1204, "Pas d'information à retourner"},
    {1205, "Contenu réinitialisé"},
    {1206, "Contenu partiel"},
    {1207, "Statuts multiples"},
    {1208, "Déjà signalé"},
    {1226, "IM utilisé"},
    {1300, "Choix multiples"},
    {1301, "Déplacé définitivement"},
    {1302, "Déplacé temporairement"},
    {1303, "Voir ailleurs"},
    {1304, "Non modifié"},
    {1305, "Passer par le proxy"},
    {1306, "Inutilisé"},
    {1307, "Redirection temporaire"},
    {1308, "Redirection permanente"},
    {1400, "Mauvaise requête"},
    {1401, "Accès interdit"},
    {1402, "Paiment requis"},
    {1403, "Accès défendu"},
    {1404, "Non trouvé"},
    {1405, "Méthode non autorisée"},
    {1406, "Pas de réponse acceptable pour le navigateur"},
    {1407, "Autentification du proxy requise"},
    {1408, "Temps de réponse maxi du serveur dépassé"},
    {1409, "L'utilisateur doit recommencer avec plus d'infos"},
    {1410, "La ressource n'est plus disponible"},
    {1411, "Le navigateur n'est pas autorisé"},
    {1412, "Précondition non remplie"},
    {1413, "Contenu trop grand"},
    {1414, "URI trop longue"},
    {1415, "Type de média non pris en charge"},
    {1416, "Plage non satisfaisable"},
    {1417, "Attente non satisfaite"},
    {1418, "Inutilisé"},
    {1421, "Requête mal dirigée"},
    {1422, "Contenu impossible à traiter"},
    {1423, "Verrouillé"},
    {1424, "Dépendance en échec"},
    {1425, "Trop tôt"},
    {1426, "Mise à niveau requise"},
    {1428, "Précondition requise"},
    {1429, "Trop de requêtes"},
    {1431, "Champs d'en-tête trop grands"},
    {1451, "Indisponible pour raisons légales"},
    {1500, "Erreur interne du serveur"},
    {1501, "Non implémenté"},
    {1502, "Mauvaise passerelle"},
    {1503, "Service indisponible"},
    {1504, "Passerelle hors délai"},
    {1505, "Version HTTP non prise en charge"},
    {1506, "La variante négocie aussi"},
    {1507, "Stockage insuffisant"},
    {1508, "Boucle détectée"},
    {1510, "Non étendu"},
    {1511, "Authentification réseau requise"},
    // The CI outputs: each kind's word for one link, then for several; the
    // summary's counts; the Markdown page. French agrees with "adresses".
    {2000, "ok"},
    {2001, "skipped"},
    {2002, "redirected"},
    {2003, "broken"},
    {2004, "blocked"},
    {2005, "throttled"},
    {2006, "server error"},
    {2007, "timed out"},
    {2008, "unresolved"},
    {2009, "refused"},
    {2010, "TLS error"},
    {2011, "invalid"},
    {2012, "read in part"},
    {2013, "redirect loop"},
    {2014, "walled by anti-robot checks"},
    {2015, "soft 404"},
    {2016, "missing anchor"},
    {2020, "ok"},
    {2021, "skipped"},
    {2022, "redirected"},
    {2023, "broken"},
    {2024, "blocked"},
    {2025, "throttled"},
    {2026, "server errors"},
    {2027, "timed out"},
    {2028, "unresolved"},
    {2029, "refused"},
    {2030, "TLS errors"},
    {2031, "invalid"},
    {2032, "read in part"},
    {2033, "redirect loops"},
    {2034, "walled by anti-robot checks"},
    {2035, "soft 404s"},
    {2036, "missing anchors"},
    {2040, "checked"},
    {2041, "checked"},
    {2042, "new"},
    {2043, "new"},
    {2044, "known"},
    {2045, "known"},
    {2046, "fixed"},
    {2047, "fixed"},
    {2048, "not failing the run"},
    {2049, "not failing the run"},
    {2050, "Lintrove link check"},
    {2051, "Start address"},
    {2052, "| Kind | Count |"},
    {2053, "Failures"},
    {2054, "New failures"},
    {2055, "Known failures"},
    {2056, "None."},
    {2057, "| Line | Target | Kind | Status | Text |"},
    {2058, "(start addresses)"},
    {2059, "…and 1 more failure not shown."},
    {2060, "…and %s more failures not shown."},
    {2061, "(image)"},
    {2070, "%s; %s; report %s\n"},
    {2071, "%s image checks past the first %s are left out of the outputs\n"},
    {2072, "lintrove-cli: the baseline %s was made from %s, this run from %s: links are compared by their paths below each start\n"},
    {2073, "lintrove-cli: %s\n"},
    {2074, "lintrove-cli: --json-images adds to --json FILE, which is not given (see --help)\n"},
    {2075, "lintrove-cli: %s and %s name the same file %s: one would replace the other\n"},
    {2080, "cannot write %s: %s"},
    {2081, "it is a symbolic link that another user owns, which is not followed"},
    {2082, "it is a FIFO that another user owns"},
    {2083, "it is a symbolic link in a folder that other users can write to, which is not followed"},
    {2084, "it is a FIFO in a folder that other users can write to"},
    {2085, "it is another user's file in a folder that other users can write to"},
    {2090, "%s was waited for %u s this run as its Retry-After asked; its later answers were taken as they came\n"},
    {2100, "read stylesheets, <style> and style= for url() and\n"
           "                                         @import (default; or not)"},
    {2101, "check that each #fragment names an anchor of its\n"
           "                                         page (or not, the default)"},
    {2102, "> Missing anchor: %s\r\n"},
    {2103, "> Anchors kept no further: %u reached; later fragments are not judged\r\n"},
    {2104, "anchors kept no further (%u reached): later fragments were not judged\n"},
    {2105, "%s, %u missing anchors"},
    {2110, "\nlintrove-cli merge --json A.json B.json ... [--sarif FILE] [--junit FILE] [--markdown FILE]\n"
           "  [--baseline FILE] joins the --json files of every shard (--shard K/N) into the\n"
           "outputs and the exit status of one run over the whole list; 2 when they do not\n"
           "cover every shard 0..N-1 exactly once.\n"},
    {2111, "at most N addresses in the queue (default 1000000)"},
    {2112, "  --start-list FILE                      check the addresses of FILE, one a line\n"
           "  --shard K/N                            check only the addresses whose host is in shard K\n"
           "                                         of N (K from 0), for a list split over machines\n"},
    {2113, "lintrove-cli: %s takes K/N, shard K of N counted from 0, not '%s'\n"},
    {2114, "lintrove-cli: --shard splits a start list: give --start-list FILE or a list import (FILE#N)\n"},
    {2115, "lintrove-cli: --start-list gives the addresses; %s is one too many (see --help)\n"},
    {2116, "lintrove-cli merge: no --json file given (see --help)\n"},
    {2117, "lintrove-cli merge: %s cannot be used: %s\n"},
    {2118, "lintrove-cli merge: the outputs do not cover the shards 0 to %d once each: %s\n"},
    {2119, "%s%s%s; %d shards merged\n"},
    {2120, "%s checked, %s unchanged\n"},
    {2121, "lintrove-cli: %s takes seconds, or a number with s, m, h or d, not '%s'\n"},
    {2130, "read and scan local pages on N threads at once, the\n"
           "                                         run's own included (default: the cores, at most 8)"},
    {2140, "climbs above the site's root"},
    {2145, "too long to be checked"},
    // The desktop window's results view: columns, the bar above the list,
    // the context menu's further entries, Export.
    {2300, "Address"},
    {2301, "Result"},
    {2302, "Kind"},
    {2303, "Found on"},
    {2304, "S&how :"},
    {2305, "&Find :"},
    {2306, "Expor&t…"},
    {2307, "All links"},
    {2308, "Failures only"},
    {2309, "Redirects"},
    {2310, "%s only"},
    {2311, "Previous failure (Shift+F8)"},
    {2312, "Next failure (F8)"},
    {2313, "&Queue order"},
    {2314, "Open the &report"},
    {2315, "Export the list"},
    {2316, "CSV file"},
    {2317, "The list could not be saved to %s: %s"},
    {2318, "HTML Document"},
    {2321, "&Next failure\tF8"},
    {2322, "Pre&vious failure\tShift+F8"},
    {2323, "&Sort by"},
    {3000, "ok"},
    {3001, "sautée"},
    {3002, "redirigée"},
    {3003, "cassée"},
    {3004, "bloquée"},
    {3005, "limitée"},
    {3006, "erreur serveur"},
    {3007, "hors délai"},
    {3008, "non résolue"},
    {3009, "refusée"},
    {3010, "erreur TLS"},
    {3011, "invalide"},
    {3012, "lue en partie"},
    {3013, "redirections en boucle"},
    {3014, "bloquée par un contrôle anti-robots"},
    {3015, "404 déguisée"},
    {3016, "ancre manquante"},
    {3020, "ok"},
    {3021, "sautées"},
    {3022, "redirigées"},
    {3023, "cassées"},
    {3024, "bloquées"},
    {3025, "limitées"},
    {3026, "erreurs serveur"},
    {3027, "hors délai"},
    {3028, "non résolues"},
    {3029, "refusées"},
    {3030, "erreurs TLS"},
    {3031, "invalides"},
    {3032, "lues en partie"},
    {3033, "redirections en boucle"},
    {3034, "bloquées par des contrôles anti-robots"},
    {3035, "404 déguisées"},
    {3036, "ancres manquantes"},
    {3040, "vérifiée"},
    {3041, "vérifiées"},
    {3042, "nouvelle"},
    {3043, "nouvelles"},
    {3044, "connue"},
    {3045, "connues"},
    {3046, "corrigée"},
    {3047, "corrigées"},
    {3048, "ne faisant pas échouer la vérification"},
    {3049, "ne faisant pas échouer la vérification"},
    {3050, "Vérification des liens par Lintrove"},
    {3051, "Adresse de départ"},
    {3052, "| Type | Nombre |"},
    {3053, "Échecs"},
    {3054, "Nouveaux échecs"},
    {3055, "Échecs connus"},
    {3056, "Aucun."},
    {3057, "| Ligne | Cible | Type | Statut | Texte |"},
    {3058, "(adresses de départ)"},
    {3059, "… et 1 autre échec non affiché."},
    {3060, "… et %s autres échecs non affichés."},
    {3061, "(image)"},
    {3070, "%s ; %s ; rapport %s\n"},
    {3071, "%s vérifications d'images au-delà des %s premières ne figurent pas dans les sorties\n"},
    {3072, "lintrove-cli : le fichier de référence %s a été fait depuis %s, ce passage depuis %s : les liens sont comparés par leurs chemins sous chaque départ\n"},
    {3073, "lintrove-cli : %s\n"},
    {3074, "lintrove-cli : --json-images complète --json FICHIER, qui n'est pas donné (voir --help)\n"},
    {3075, "lintrove-cli : %s et %s nomment le même fichier %s : l'un remplacerait l'autre\n"},
    {3080, "impossible d'écrire %s : %s"},
    {3081, "c'est un lien symbolique d'un autre utilisateur, qui n'est pas suivi"},
    {3082, "c'est un tube nommé (FIFO) d'un autre utilisateur"},
    {3083, "c'est un lien symbolique dans un dossier où d'autres utilisateurs peuvent écrire, qui n'est pas suivi"},
    {3084, "c'est un tube nommé (FIFO) dans un dossier où d'autres utilisateurs peuvent écrire"},
    {3085, "c'est le fichier d'un autre utilisateur dans un dossier où d'autres utilisateurs peuvent écrire"},
    {3090, "%s a été attendu %u s pendant cette vérification, comme son Retry-After le demandait ; "
           "ses réponses suivantes ont été prises telles quelles\n"},
    {3100, "lire feuilles de style, <style> et style= pour url()\n"
           "                                         et @import (par défaut ; ou non)"},
    {3101, "vérifier que chaque #fragment nomme une ancre de sa\n"
           "                                         page (ou non, par défaut)"},
    {3102, "> Ancre manquante : %s\r\n"},
    {3103, "> Ancres non conservées au-delà de %u ; les fragments suivants ne sont pas jugés\r\n"},
    {3104, "ancres non conservées au-delà de %u : les fragments suivants n'ont pas été jugés\n"},
    {3105, "%s, %u ancres manquantes"},
    {3110, "\nlintrove-cli merge --json A.json B.json ... [--sarif FICHIER] [--junit FICHIER] [--markdown FICHIER]\n"
           "  [--baseline FICHIER] réunit les fichiers --json de chaque lot (--shard K/N) en\n"
           "sorties et code de sortie d'une seule vérification de toute la liste ; 2 quand ils\n"
           "ne couvrent pas une fois chacun les lots 0..N-1.\n"},
    {3111, "au plus N adresses dans la file (1000000 par défaut)"},
    {3112, "  --start-list FICHIER                   vérifier les adresses de FICHIER, une par ligne\n"
           "  --shard K/N                            ne vérifier que les adresses dont l'hôte est du lot K\n"
           "                                         sur N (K depuis 0), pour une liste répartie\n"},
    {3113, "lintrove-cli : %s attend K/N, le lot K sur N compté depuis 0, et non « %s »\n"},
    {3114, "lintrove-cli : --shard répartit une liste : donnez --start-list FICHIER ou un import de liste (FICHIER#N)\n"},
    {3115, "lintrove-cli : --start-list donne les adresses ; %s est de trop (voir --help)\n"},
    {3116, "lintrove-cli merge : aucun fichier --json donné (voir --help)\n"},
    {3117, "lintrove-cli merge : %s est inutilisable : %s\n"},
    {3118, "lintrove-cli merge : les sorties ne couvrent pas une fois chacun les lots 0 à %d : %s\n"},
    {3119, "%s%s%s ; %d lots réunis\n"},
    {3120, "%s vérifiés, %s inchangés\n"},
    {3121, "lintrove-cli : %s demande des secondes, ou un nombre suivi de s, m, h ou d, pas « %s »\n"},
    {3130, "lire et parcourir les pages locales sur N fils à la fois,\n"
           "                                         le sien compris (par défaut : les cœurs, 8 au plus)"},
    {3140, "remonte au-dessus de la racine du site"},
    {3145, "trop longue pour être vérifiée"},
    {3300, "Adresse"},
    {3301, "Résultat"},
    {3302, "Type"},
    {3303, "Trouvé sur"},
    {3304, "A&fficher :"},
    {3305, "C&hercher :"},
    {3306, "Expo&rter…"},
    {3307, "Tous les liens"},
    {3308, "Erreurs seulement"},
    {3309, "Redirections"},
    {3310, "%s seulement"},
    {3311, "Erreur précédente (Maj+F8)"},
    {3312, "Erreur suivante (F8)"},
    {3313, "Ordre de la &file"},
    {3314, "Ouvrir &le rapport"},
    {3315, "Exporter la liste"},
    {3316, "Fichier CSV"},
    {3317, "La liste n'a pas pu être enregistrée dans %s : %s"},
    {3318, "Document HTML"},
    {3321, "Erreur &suivante\tF8"},
    {3322, "Erreur précé&dente\tMaj+F8"},
    {3323, "&Trier par"},
};

// The lookup below is a binary search: a table out of order, or one that
// gives an identifier twice, would lose texts.
static_assert(std::adjacent_find(std::begin(kMessages), std::end(kMessages),
                                 [](const Message& a, const Message& b) { return a.id >= b.id; }) ==
                  std::end(kMessages),
              "kMessages must be sorted by identifier, each identifier once");

}  // namespace

// Takes the identifier exactly as it stands in the table and doesn't look at bFrench; callers add
// the 1000 themselves. FindMessage(404) gives "Not found" and FindMessage(1404) "Non trouvé"
// whatever the language setting. Null means that the identifier isn't listed, and each caller
// decides what that becomes. The result points into constant data, so it stays valid and must not
// be written to or freed.
const char* FindMessage(int id) {
  // Finds the first entry whose identifier is not below the wanted one, halving the range at each
  // step. This works only on ascending identifiers, which the assertion above enforces when
  // compiling, so a new entry has to go in at its numeric place rather than at the end of a
  // related group. The comparison takes the entry first and the bare number second, the order in
  // which lower_bound passes them, so no dummy Message has to be built for the search.
  auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), id,
                             [](const Message& m, int key) { return m.id < key; });
  // The position found is only where the identifier would belong, so it still has to be compared.
  // For 9, which isn't listed, the search stops at entry 10, and without the comparison the caller
  // would get "&Start". For a number above the last entry, 3323, it stops at the end of the table;
  // that test must come first, because reading the identifier there would go past the array.
  return (it != std::end(kMessages) && it->id == id) ? it->text : nullptr;
}

// Gives the text for an English identifier in the current language, and never null, so the result
// can go straight into code that expects a string. Callers pass the plain identifier, not the
// French one: MessageText(10) gives "&Start", or "&Démarrer" when bFrench is set, through entry
// 1010. Unlike LoadSt it leaves szString and bTooLong alone, so several results can be held at
// once, for example as arguments of one call.
const char* MessageText(int id) {
  // The language is read afresh at each call, so a change of bFrench shows from the next lookup
  // on, while pointers already handed out keep their old language. There is no fallback to
  // English: if entry id + 1000 is absent, the French lookup fails even though the English text
  // exists. The assertion on the table checks order and duplicates, not pairs, so a new English
  // entry needs its French one added with it.
  const char* text = FindMessage(bFrench ? id + 1000 : id);
  // An unlisted identifier becomes an empty string here. No entry in the table has an empty text,
  // so an empty result means that the lookup failed. It also means that a mistyped identifier
  // shows up as missing words on the screen or in the report, not as a crash.
  return text ? text : "";
}

// Describes an HTTP status code in the current language, or returns null when there is no
// description. The null is the difference from MessageText: the caller can tell an unlisted code
// from a listed one and must test the result before using it as a string. StatusText(404) gives
// "Not found" or "Non trouvé"; StatusText(419) gives null, since the search stops at 421.
const char* StatusText(int status) {
  // Status codes share their number space with the ordinary messages, so the range is checked
  // before the lookup. Without the lower bound a status of 40 would come back as "> Not scanned
  // past %u bytes", a format with nothing to fill it, and 99 as "Unknown". Without the upper bound
  // 1404 would give a French text in an English run, and 2003 the word "broken". Both ends, 100
  // and 999, are let through.
  if (status < 100 || status > 999) return nullptr;
  // After the check above the key lies in 100 to 999, or in 1100 to 1999 for French, and in both
  // ranges the table holds nothing but status descriptions. This holds only as long as no other
  // message is given a number there; further messages belong in the blocks from 2000 up. Codes in
  // range but unlisted, such as 299 or 999, still end in null.
  return FindMessage(bFrench ? status + 1000 : status);
}

// Loads the text for an identifier or a status code into the global szString and returns that
// buffer. It finds the same text as MessageText would, but as a copy in shared storage, so each
// call replaces what the one before it left there. There is no range check as in StatusText: a
// small number is taken as a message identifier, so LoadSt(40) loads the scan limit message and
// LoadSt(404) "Not found".
const char* LoadSt(int id) {
  // The lookup may well fail here, and the null is kept only until the copy below, which puts an
  // empty string in its place. With a status of 700 the search runs past 511 and stops at 1001,
  // the identifiers differ, and szString ends up empty. That way an unlisted code clears the text
  // of the previous call instead of leaving it to be shown for the wrong status.
  const char* text = FindMessage(bFrench ? id + 1000 : id);
  // A status code from a server may be any number; only listed ones have text.
  if (!bstr::Copy(szString, text ? text : "")) bTooLong = 1;
  // The same buffer is returned whether or not the copy succeeded, so the return value alone
  // doesn't reveal a text that was too long; bTooLong does. That flag is only ever set here, never
  // cleared, so it stays set through later successful calls until other code resets it. Use or
  // copy the text before the next LoadSt or any other write to szString: two LoadSt calls among
  // the arguments of one print call would both show the text loaded last.
  return szString;
}

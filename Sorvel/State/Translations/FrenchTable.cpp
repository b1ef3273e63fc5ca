// The French texts of the interface ("fr"), by English text. Sorted by key to keep additions from
// different changes apart.
#include "Sorvel/State/Translations.h"

namespace sorvel::app {

const Translations::Table& Translations::frenchTable()
{
    static const Table table{
        {"%d operations are still in progress.", "%d opérations sont encore en cours."},
        {"An operation is still in progress.", "Une opération est encore en cours."},
        {"Let Them Finish", "Les laisser se terminer"},
        {"Paused — %d%% complete", "En pause — %d\u00a0%% terminé"},
        {"Quit Anyway", "Quitter quand même"},
        {"Quitting now stops them; what has already been copied, moved or deleted stays that way.",
         "Quitter maintenant les arrête ; ce qui a déjà été copié, déplacé ou supprimé le reste."},
        {"Restart Sorvel to apply the language.", "Redémarrez Sorvel pour appliquer la langue."},
        {"System", "Système"},
    };
    return table;
}

} // namespace sorvel::app

// The French texts of the interface ("fr"), by English text. Sorted by key to keep additions from
// different changes apart.
#include "Sorvel/State/Translations.h"

namespace sorvel::app {

const Translations::Table& Translations::frenchTable()
{
    static const Table table{
        {"%d operations are still in progress.", "%d opérations sont encore en cours."},
        {"An operation is still in progress.", "Une opération est encore en cours."},
        {"Cannot redo \u201c%@\u201d", "Impossible de rétablir \u00ab\u00a0%@\u00a0\u00bb"},
        {"Cannot undo \u201c%@\u201d", "Impossible d\u2019annuler \u00ab\u00a0%@\u00a0\u00bb"},
        {"Copying %@ items from \u201c%@\u201d to \u201c%@\u201d",
         "Copie de %@ éléments de \u00ab\u00a0%@\u00a0\u00bb vers \u00ab\u00a0%@\u00a0\u00bb"},
        {"Copying %@ items to \u201c%@\u201d", "Copie de %@ éléments vers \u00ab\u00a0%@\u00a0\u00bb"},
        {"Copying \u201c%@\u201d to \u201c%@\u201d",
         "Copie de \u00ab\u00a0%@\u00a0\u00bb vers \u00ab\u00a0%@\u00a0\u00bb"},
        {"Let Them Finish", "Les laisser se terminer"},
        {"Moving %@ items from \u201c%@\u201d to \u201c%@\u201d",
         "Déplacement de %@ éléments de \u00ab\u00a0%@\u00a0\u00bb vers \u00ab\u00a0%@\u00a0\u00bb"},
        {"Moving %@ items to \u201c%@\u201d", "Déplacement de %@ éléments vers \u00ab\u00a0%@\u00a0\u00bb"},
        {"Moving \u201c%@\u201d to \u201c%@\u201d",
         "Déplacement de \u00ab\u00a0%@\u00a0\u00bb vers \u00ab\u00a0%@\u00a0\u00bb"},
        {"Nothing to redo for \u201c%@\u201d", "Rien à rétablir pour \u00ab\u00a0%@\u00a0\u00bb"},
        {"Nothing to undo for \u201c%@\u201d", "Rien à annuler pour \u00ab\u00a0%@\u00a0\u00bb"},
        {"Paused — %d%% complete", "En pause — %d\u00a0%% terminé"},
        {"Quit Anyway", "Quitter quand même"},
        {"Quitting now stops them; what has already been copied, moved or deleted stays that way.",
         "Quitter maintenant les arrête ; ce qui a déjà été copié, déplacé ou supprimé le reste."},
        {"Redo", "Rétablir"},
        {"Redo %@", "Rétablir %@"},
        {"Restart Sorvel to apply the language.", "Redémarrez Sorvel pour appliquer la langue."},
        {"System", "Système"},
        {"The previous step failed, so there is nothing to revert. Its problem was explained when it "
         "happened.",
         "L\u2019étape précédente a échoué\u00a0: il n\u2019y a rien à défaire. Son problème a été expliqué "
         "au moment où il est survenu."},
        {"Undo", "Annuler"},
        {"Undo %@", "Annuler %@"},
    };
    return table;
}

} // namespace sorvel::app

// The French texts of the interface ("fr"), by English text. Sorted by key to keep additions from
// different changes apart.
#include "Sorvel/State/Translations.h"

namespace sorvel::app {

// The table is built by the first call, not at program start. C++ runs the initialisation of a
// local static once, even when several threads make that first call together, so callers need no
// lock for it. The English text alone picks an entry, and two entries may share a French text:
// "Cancel" and "Undo" both give "Annuler", so a French text does not lead back to one key. One
// item and several are separate keys ("1 item deleted", "%@ items deleted"), because a pair has
// room for a single French form.
const Translations::Table& Translations::frenchTable()
{
    static const Table table{
        {"%@ and %@ more", "%@ et %@ autres"},
        {"%@ items deleted", "%@ éléments supprimés"},
        {"%@ items moved to the Trash", "%@ éléments mis à la corbeille"},
        {"%d items \u2014 %@", "%d éléments \u2014 %@"},
        {"%d operations are still in progress.", "%d opérations sont encore en cours."},
        {"1 item deleted", "1 élément supprimé"},
        {"1 item moved to the Trash", "1 élément mis à la corbeille"},
        {"1 item \u2014 %@", "1 élément \u2014 %@"},
        {"A rename was interrupted when the program ended. The item is called \u201c%@\u201d in "
         "\u201c%@\u201d now, because another item there is named \u201c%@\u201d.",
         "Un renommage a été interrompu à la fermeture du programme. L\u2019élément s\u2019appelle "
         "maintenant \u00ab\u00a0%@\u00a0\u00bb dans \u00ab\u00a0%@\u00a0\u00bb, car un autre élément y "
         "porte le nom \u00ab\u00a0%@\u00a0\u00bb."},
        {"An operation is still in progress.", "Une opération est encore en cours."},
        {"Cancel", "Annuler"},
        {"Cannot change tags", "Impossible de modifier les tags"},
        {"Cannot create the folder", "Impossible de créer le dossier"},
        {"Cannot move to the Trash", "Impossible de mettre à la corbeille"},
        {"Cannot redo \u201c%@\u201d", "Impossible de rétablir \u00ab\u00a0%@\u00a0\u00bb"},
        {"Cannot remove the quarantine", "Impossible de retirer la quarantaine"},
        {"Cannot rename %d items", "Impossible de renommer %d éléments"},
        {"Cannot rename \u201c%@\u201d", "Impossible de renommer \u00ab\u00a0%@\u00a0\u00bb"},
        {"Cannot undo \u201c%@\u201d", "Impossible d\u2019annuler \u00ab\u00a0%@\u00a0\u00bb"},
        {"Compressing %d items", "Compression de %d éléments"},
        {"Compression failed", "Échec de la compression"},
        {"Copy failed", "Échec de la copie"},
        {"Copying %@ items again", "Nouvelle copie de %@ éléments"},
        {"Copying %@ items from \u201c%@\u201d to \u201c%@\u201d",
         "Copie de %@ éléments de \u00ab\u00a0%@\u00a0\u00bb vers \u00ab\u00a0%@\u00a0\u00bb"},
        {"Copying %@ items to \u201c%@\u201d", "Copie de %@ éléments vers \u00ab\u00a0%@\u00a0\u00bb"},
        {"Copying \u201c%@\u201d to \u201c%@\u201d",
         "Copie de \u00ab\u00a0%@\u00a0\u00bb vers \u00ab\u00a0%@\u00a0\u00bb"},
        {"Delete", "Supprimer"},
        {"Delete %d items immediately?", "Supprimer %d éléments immédiatement\u00a0?"},
        {"Delete %d items permanently?", "Supprimer définitivement %d éléments\u00a0?"},
        {"Delete failed", "Échec de la suppression"},
        {"Delete \u201c%@\u201d immediately?", "Supprimer \u00ab\u00a0%@\u00a0\u00bb immédiatement\u00a0?"},
        {"Delete \u201c%@\u201d permanently?", "Supprimer définitivement \u00ab\u00a0%@\u00a0\u00bb\u00a0?"},
        {"Deleting %@ items", "Suppression de %@ éléments"},
        {"Deleting %@ items from \u201c%@\u201d", "Suppression de %@ éléments de \u00ab\u00a0%@\u00a0\u00bb"},
        {"Deleting \u201c%@\u201d", "Suppression de \u00ab\u00a0%@\u00a0\u00bb"},
        {"Extracting \u201c%@\u201d", "Extraction de \u00ab\u00a0%@\u00a0\u00bb"},
        {"Extraction failed", "Échec de l\u2019extraction"},
        {"Let Them Finish", "Les laisser se terminer"},
        {"Move %d items to the Trash?", "Mettre %d éléments à la corbeille\u00a0?"},
        {"Move failed", "Échec du déplacement"},
        {"Move to Trash", "Mettre à la corbeille"},
        {"Move \u201c%@\u201d to the Trash?", "Mettre \u00ab\u00a0%@\u00a0\u00bb à la corbeille\u00a0?"},
        {"Moving %@ items again", "Nouveau déplacement de %@ éléments"},
        {"Moving %@ items from \u201c%@\u201d to \u201c%@\u201d",
         "Déplacement de %@ éléments de \u00ab\u00a0%@\u00a0\u00bb vers \u00ab\u00a0%@\u00a0\u00bb"},
        {"Moving %@ items to the Trash", "Mise à la corbeille de %@ éléments"},
        {"Moving %@ items to \u201c%@\u201d", "Déplacement de %@ éléments vers \u00ab\u00a0%@\u00a0\u00bb"},
        {"Moving \u201c%@\u201d to the Trash", "Mise à la corbeille de \u00ab\u00a0%@\u00a0\u00bb"},
        {"Moving \u201c%@\u201d to \u201c%@\u201d",
         "Déplacement de \u00ab\u00a0%@\u00a0\u00bb vers \u00ab\u00a0%@\u00a0\u00bb"},
        {"Nothing to redo for \u201c%@\u201d", "Rien à rétablir pour \u00ab\u00a0%@\u00a0\u00bb"},
        {"Nothing to undo for \u201c%@\u201d", "Rien à annuler pour \u00ab\u00a0%@\u00a0\u00bb"},
        {"Nothing was deleted", "Rien n\u2019a été supprimé"},
        {"Nothing was moved to the Trash", "Rien n\u2019a été mis à la corbeille"},
        {"Paused — %d%% complete", "En pause — %d\u00a0%% terminé"},
        {"Quit Anyway", "Quitter quand même"},
        {"Quitting now stops them; what has already been copied, moved or deleted stays that way.",
         "Quitter maintenant les arrête ; ce qui a déjà été copié, déplacé ou supprimé le reste."},
        {"Redo", "Rétablir"},
        {"Redo %@", "Rétablir %@"},
        {"Restart Sorvel to apply the language.", "Redémarrez Sorvel pour appliquer la langue."},
        {"System", "Système"},
        {"The other items go to the Trash.", "Les autres éléments vont à la corbeille."},
        {"The previous step failed, so there is nothing to revert. Its problem was explained when it "
         "happened.",
         "L\u2019étape précédente a échoué\u00a0: il n\u2019y a rien à défaire. Son problème a été expliqué "
         "au moment où il est survenu."},
        {"These items are on a server, which has no Trash: %@.",
         "Ces éléments se trouvent sur un serveur, qui n\u2019a pas de corbeille\u00a0: %@."},
        {"This action cannot be undone.", "Cette action est irréversible."},
        {"This volume has no Trash: the items on it are deleted immediately.",
         "Ce volume n\u2019a pas de corbeille\u00a0: les éléments qui s\u2019y trouvent sont supprimés "
         "immédiatement."},
        {"Undo", "Annuler"},
        {"Undo %@", "Annuler %@"},
        {"\u201c%@\u201d could not get its name back",
         "\u00ab\u00a0%@\u00a0\u00bb n\u2019a pas pu retrouver son nom"},
        {"\u201c%@\u201d has no Trash: the items on it are deleted immediately.",
         "\u00ab\u00a0%@\u00a0\u00bb n\u2019a pas de corbeille\u00a0: les éléments qui s\u2019y trouvent "
         "sont supprimés immédiatement."},
        {"\u201c%@\u201d is on a server, which has no Trash.",
         "\u00ab\u00a0%@\u00a0\u00bb se trouve sur un serveur, qui n\u2019a pas de corbeille."},
    };
    // The reference stays good after the return because the table is static; with a plain local it
    // would dangle. It ends with the program's other statics, which are destroyed in the reverse
    // order of their construction: the destructor of a static built before the first call here
    // runs after the table is gone and must not use it. The table is const, so no caller can
    // change the texts that the others see.
    return table;
}

} // namespace sorvel::app

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>Sorvel</name>
    <message>
        <source> and </source>
        <translation> et </translation>
    </message>
    <message>
        <source>%@ (%@ of %@)</source>
        <translation>%@ (%@ sur %@)</translation>
    </message>
    <message>
        <source>%@ (%@)</source>
        <translation>%@ (%@)</translation>
    </message>
    <message>
        <source>%@ (%d of %d)</source>
        <translation>%@ (%d sur %d)</translation>
    </message>
    <message>
        <source>%@ (default)</source>
        <translation>%@ (par défaut)</translation>
    </message>
    <message>
        <source>%@ (not installed)</source>
        <translation>%@ (non installée)</translation>
    </message>
    <message>
        <source>%@ (restored %@)</source>
        <translation>%@ (restauré %@)</translation>
    </message>
    <message>
        <source>%@ (restored)</source>
        <translation>%@ (restauré)</translation>
    </message>
    <message numerus="yes">
        <source>%@ / %@ items</source>
        <translation>
            <numerusform>%@ / %@ élément</numerusform>
            <numerusform>%@ / %@ éléments</numerusform>
        </translation>
    </message>
    <message>
        <source>%@ EB</source>
        <translation>%@ Eo</translation>
    </message>
    <message>
        <source>%@ GB</source>
        <translation>%@ Go</translation>
    </message>
    <message>
        <source>%@ Info</source>
        <translation>Informations sur %@</translation>
    </message>
    <message>
        <source>%@ KB</source>
        <translation>%@ ko</translation>
    </message>
    <message>
        <source>%@ MB</source>
        <translation>%@ Mo</translation>
    </message>
    <message>
        <source>%@ PB</source>
        <translation>%@ Po</translation>
    </message>
    <message>
        <source>%@ TB</source>
        <translation>%@ To</translation>
    </message>
    <message>
        <source>%@ and %@</source>
        <translation>%@ et %@</translation>
    </message>
    <message>
        <source>%@ and %@ more</source>
        <translation>%@ et %@ autres</translation>
    </message>
    <message>
        <source>%@ and Sorvel have no encryption method in common: the server is probably very old or restricted.</source>
        <translation>%@ et Sorvel n’ont aucune méthode de chiffrement en commun : le serveur est probablement très ancien ou restreint.</translation>
    </message>
    <message>
        <source>%@ appeared again at the destination while it was being replaced.</source>
        <translation>%@ est réapparu à la destination pendant son remplacement.</translation>
    </message>
    <message>
        <source>%@ arrived whole but did not take its place: it is kept as %@ in the same folder on the server.</source>
        <translation>%@ est arrivé en entier mais n’a pas pris sa place : il est conservé sous le nom %@ dans le même dossier sur le serveur.</translation>
    </message>
    <message>
        <source>%@ arrived whole, but the server did not confirm its move into its place: it stands there, or is kept as %@ in the same folder on the server.</source>
        <translation>%@ est arrivé en entier, mais le serveur n’a pas confirmé son déplacement à sa place : il s’y trouve, ou est conservé sous le nom %@ dans le même dossier sur le serveur.</translation>
    </message>
    <message>
        <source>%@ arrived, but its permissions or dates could not be applied.</source>
        <translation>%@ est arrivé, mais ses autorisations ou ses dates n’ont pas pu être appliquées.</translation>
    </message>
    <message>
        <source>%@ arrived, but some of its information (dates, permissions, tags or extended attributes) could not be kept on %@.</source>
        <translation>%@ est arrivé, mais certaines de ses informations (dates, autorisations, tags ou attributs étendus) n’ont pas pu être conservées sur %@.</translation>
    </message>
    <message>
        <source>%@ arrived, but some of its information (dates, permissions, tags or extended attributes) could not be read.</source>
        <translation>%@ est arrivé, mais certaines de ses informations (dates, autorisations, tags ou attributs étendus) n’ont pas pu être lues.</translation>
    </message>
    <message>
        <source>%@ arrived, but the server does not allow the SSH user “%@” to change its permissions or dates.</source>
        <translation>%@ est arrivé, mais le serveur ne permet pas à l’utilisateur SSH « %@ » de modifier ses autorisations ou ses dates.</translation>
    </message>
    <message>
        <source>%@ arrived, but the server does not allow your account to change its permissions or dates.</source>
        <translation>%@ est arrivé, mais le serveur ne permet pas à votre compte de modifier ses autorisations ou ses dates.</translation>
    </message>
    <message>
        <source>%@ available</source>
        <translation>%@ disponibles</translation>
    </message>
    <message>
        <source>%@ available of %@</source>
        <translation>%@ disponibles sur %@</translation>
    </message>
    <message>
        <source>%@ belongs to %@; you are %@.</source>
        <translation>%@ appartient à %@ ; vous êtes %@.</translation>
    </message>
    <message>
        <source>%@ belongs to “%@” and its permissions (%@) do not let you change it; you are “%@”.</source>
        <translation>%@ appartient à « %@ » et ses autorisations (%@) ne vous permettent pas de le modifier ; vous êtes « %@ ».</translation>
    </message>
    <message>
        <source>%@ byte</source>
        <translation>%@ octet</translation>
    </message>
    <message numerus="yes">
        <source>%@ bytes</source>
        <translation>
            <numerusform>%@ octet</numerusform>
            <numerusform>%@ octets</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ bytes (%@ on disk)</source>
        <translation>
            <numerusform>%@ octet (%@ sur le disque)</numerusform>
            <numerusform>%@ octets (%@ sur le disque)</numerusform>
        </translation>
    </message>
    <message>
        <source>%@ can only grow: existing content cannot be changed and the item cannot be renamed or deleted.</source>
        <translation>%@ ne peut que s’agrandir : le contenu existant ne peut pas être modifié et l’élément ne peut être ni renommé ni supprimé.</translation>
    </message>
    <message>
        <source>%@ can only grow: it cannot be changed, renamed or deleted.</source>
        <translation>%@ ne peut que s’agrandir : il ne peut être ni modifié, ni renommé, ni supprimé.</translation>
    </message>
    <message>
        <source>%@ cannot be copied or moved into itself or into one of its own folders.</source>
        <translation>%@ ne peut pas être copié ni déplacé dans lui-même ou dans l’un de ses propres dossiers.</translation>
    </message>
    <message>
        <source>%@ cannot be created: %@ is a file, not a folder (%@).</source>
        <translation>%@ ne peut pas être créé : %@ est un fichier, pas un dossier (%@).</translation>
    </message>
    <message>
        <source>%@ cannot be created: the folder %@ does not exist (%@).</source>
        <translation>%@ ne peut pas être créé : le dossier %@ n’existe pas (%@).</translation>
    </message>
    <message>
        <source>%@ cannot be found on the network: its name may be misspelled, or it is only known on another network (for example a VPN).</source>
        <translation>%@ est introuvable sur le réseau : son nom est peut-être mal orthographié, ou il n’est connu que sur un autre réseau (un VPN par exemple).</translation>
    </message>
    <message>
        <source>%@ cannot be moved directly to another disk.</source>
        <translation>%@ ne peut pas être déplacé directement vers un autre disque.</translation>
    </message>
    <message>
        <source>%@ cannot be reached: %@.</source>
        <translation>%@ est injoignable : %@.</translation>
    </message>
    <message>
        <source>%@ cannot be reached: it does not answer.</source>
        <translation>%@ est injoignable : il ne répond pas.</translation>
    </message>
    <message>
        <source>%@ changed while it was being moved, so it was kept in its place; its copy holds it as it was before the change.</source>
        <translation>%@ a été modifié pendant son déplacement : il a donc été conservé à sa place, et sa copie le contient tel qu’il était avant la modification.</translation>
    </message>
    <message>
        <source>%@ changed while it was being moved, so it was kept in its place; its copy in %@ holds it as it was before the change.</source>
        <translation>%@ a été modifié pendant son déplacement : il a donc été conservé à sa place, et sa copie dans %@ le contient tel qu’il était avant la modification.</translation>
    </message>
    <message>
        <source>%@ contains characters that %@ disks do not accept: %@.</source>
        <translation>%@ contient des caractères que les disques %@ n’acceptent pas : %@.</translation>
    </message>
    <message>
        <source>%@ contains characters the destination does not accept: %@.</source>
        <translation>%@ contient des caractères que la destination n’accepte pas : %@.</translation>
    </message>
    <message>
        <source>%@ contains characters the disk does not accept: %@.</source>
        <translation>%@ contient des caractères que le disque n’accepte pas : %@.</translation>
    </message>
    <message>
        <source>%@ could not be changed.</source>
        <translation>%@ n’a pas pu être modifié.</translation>
    </message>
    <message>
        <source>%@ could not be deleted.</source>
        <translation>%@ n’a pas pu être supprimé.</translation>
    </message>
    <message>
        <source>%@ could not be moved to the Trash.</source>
        <translation>%@ n’a pas pu être mis à la corbeille.</translation>
    </message>
    <message>
        <source>%@ could not be moved to the Trash: its disk has no Trash (common for network shares and some disks).</source>
        <translation>%@ n’a pas pu être mis à la corbeille : son disque n’a pas de corbeille (c’est courant pour les partages réseau et certains disques).</translation>
    </message>
    <message>
        <source>%@ could not be moved to the Trash: “%@” has no Trash (common for network shares and some disks).</source>
        <translation>%@ n’a pas pu être mis à la corbeille : « %@ » n’a pas de corbeille (c’est courant pour les partages réseau et certains disques).</translation>
    </message>
    <message>
        <source>%@ could not be moved.</source>
        <translation>%@ n’a pas pu être déplacé.</translation>
    </message>
    <message>
        <source>%@ could not be renamed.</source>
        <translation>%@ n’a pas pu être renommé.</translation>
    </message>
    <message>
        <source>%@ could not be replaced whole, so the item that stood there is kept as %@ in the same folder on the server.</source>
        <translation>%@ n’a pas pu être remplacé d’un seul tenant : l’élément qui s’y trouvait est conservé sous le nom %@ dans le même dossier du serveur.</translation>
    </message>
    <message>
        <source>%@ could not be replaced whole, so the item that stood there is kept as %@ in the same folder.</source>
        <translation>%@ n’a pas pu être remplacé d’un seul tenant : l’élément qui s’y trouvait est conservé sous le nom %@ dans le même dossier.</translation>
    </message>
    <message>
        <source>%@ could not be stored in the online service: your storage there is full.</source>
        <translation>%@ n’a pas pu être stocké dans le service en ligne : votre espace de stockage y est plein.</translation>
    </message>
    <message>
        <source>%@ did not finish within %@ seconds.</source>
        <translation>%@ ne s’est pas terminé en %@ secondes.</translation>
    </message>
    <message>
        <source>%@ disappeared %@: it was moved, renamed or deleted after the operation started.</source>
        <translation>%@ a disparu %@ : il a été déplacé, renommé ou supprimé après le début de l’opération.</translation>
    </message>
    <message>
        <source>%@ disappeared %@: something else moved, renamed or deleted it.</source>
        <translation>%@ a disparu %@ : autre chose l’a déplacé, renommé ou supprimé.</translation>
    </message>
    <message>
        <source>%@ disk: %@ used, %@ free</source>
        <translation>Disque de %@ : %@ utilisés, %@ libres</translation>
    </message>
    <message>
        <source>%@ does not offer file access (SFTP) to this account.</source>
        <translation>%@ n’offre pas d’accès aux fichiers (SFTP) à ce compte.</translation>
    </message>
    <message>
        <source>%@ elapsed</source>
        <translation>Durée : %@</translation>
    </message>
    <message>
        <source>%@ ends with a space or a period, which %@ disks do not accept.</source>
        <translation>%@ se termine par une espace ou un point, ce que les disques %@ n’acceptent pas.</translation>
    </message>
    <message>
        <source>%@ ends with a space or a period, which the destination does not accept.</source>
        <translation>%@ se termine par une espace ou un point, ce que la destination n’accepte pas.</translation>
    </message>
    <message>
        <source>%@ ends with a space or a period, which the disk does not accept.</source>
        <translation>%@ se termine par une espace ou un point, ce que le disque n’accepte pas.</translation>
    </message>
    <message>
        <source>%@ failed (status %@).</source>
        <translation>%@ a échoué (état %@).</translation>
    </message>
    <message>
        <source>%@ failed (status %@): %@</source>
        <translation>Échec de %@ (statut %@) : %@</translation>
    </message>
    <message>
        <source>%@ file will be overwritten</source>
        <translation>%@ fichier sera écrasé</translation>
    </message>
    <message numerus="yes">
        <source>%@ files will be overwritten</source>
        <translation>
            <numerusform>%@ fichier sera écrasé</numerusform>
            <numerusform>%@ fichiers seront écrasés</numerusform>
        </translation>
    </message>
    <message>
        <source>%@ folder replaced</source>
        <translation>%@ dossier remplacé</translation>
    </message>
    <message numerus="yes">
        <source>%@ folders replaced</source>
        <translation>
            <numerusform>%@ dossier remplacé</numerusform>
            <numerusform>%@ dossiers remplacés</numerusform>
        </translation>
    </message>
    <message>
        <source>%@ has an ACL entry denying: %@.</source>
        <translation>%@ a une entrée ACL qui refuse : %@.</translation>
    </message>
    <message>
        <source>%@ has the immutable attribute (chattr +i), which prevents any change, renaming or deletion.</source>
        <translation>%@ a l’attribut immuable (chattr +i), qui empêche toute modification, tout renommage et toute suppression.</translation>
    </message>
    <message numerus="yes">
        <source>%@ in %@ items, read in %@</source>
        <translation>
            <numerusform>%@ dans %@ élément, lu en %@</numerusform>
            <numerusform>%@ dans %@ éléments, lus en %@</numerusform>
        </translation>
    </message>
    <message>
        <source>%@ is a file, not a folder.</source>
        <translation>%@ est un fichier, pas un dossier.</translation>
    </message>
    <message>
        <source>%@ is a file; items can only be created inside a folder.</source>
        <translation>%@ est un fichier ; on ne peut créer des éléments que dans un dossier.</translation>
    </message>
    <message>
        <source>%@ is in use by %@.</source>
        <translation>%@ est utilisé par %@.</translation>
    </message>
    <message>
        <source>%@ is in use by another application or process.</source>
        <translation>%@ est utilisé par une autre application ou un autre processus.</translation>
    </message>
    <message>
        <source>%@ is in use on the server: another program has it open or locked.</source>
        <translation>%@ est utilisé sur le serveur : un autre programme l’a ouvert ou verrouillé.</translation>
    </message>
    <message>
        <source>%@ is larger than 4 GB, the maximum size of a file on FAT32 disks such as “%@”.</source>
        <translation>%@ dépasse 4 Go, la taille maximale d’un fichier sur les disques FAT32 comme « %@ ».</translation>
    </message>
    <message>
        <source>%@ is larger than 4 GB, the maximum size of a file on FAT32 disks.</source>
        <translation>%@ dépasse 4 Go, la taille maximale d’un fichier sur les disques FAT32.</translation>
    </message>
    <message>
        <source>%@ is locked, which prevents changing, renaming or deleting it.</source>
        <translation>%@ est verrouillé, ce qui empêche de le modifier, de le renommer ou de le supprimer.</translation>
    </message>
    <message>
        <source>%@ is marked immutable, which protects it: nobody can change it until an administrator removes the mark.</source>
        <translation>%@ est marqué immuable, ce qui le protège : personne ne peut le modifier tant qu’un administrateur n’a pas retiré cette marque.</translation>
    </message>
    <message>
        <source>%@ is not an archive format Sorvel can open.</source>
        <translation>%@ n’est pas un format d’archive que Sorvel sait ouvrir.</translation>
    </message>
    <message>
        <source>%@ is reached through symbolic links that loop back on themselves, or form too long a chain.</source>
        <translation>%@ est atteint par des liens symboliques qui forment une boucle ou une chaîne trop longue.</translation>
    </message>
    <message>
        <source>%@ is stored in an online service and could not be downloaded to this computer.</source>
        <translation>%@ est stocké dans un service en ligne et n’a pas pu être téléchargé sur cet ordinateur.</translation>
    </message>
    <message>
        <source>%@ is too large for the destination file system.</source>
        <translation>%@ est trop volumineux pour le système de fichiers de destination.</translation>
    </message>
    <message>
        <source>%@ is too large for the file system of “%@” (%@).</source>
        <translation>%@ est trop volumineux pour le système de fichiers de « %@ » (%@).</translation>
    </message>
    <message>
        <source>%@ is too large for the server’s disk.</source>
        <translation>%@ est trop volumineux pour le disque du serveur.</translation>
    </message>
    <message>
        <source>%@ is using this item.</source>
        <translation>%@ utilise cet élément.</translation>
    </message>
    <message>
        <source>%@ item/s</source>
        <translation>%@ élément/s</translation>
    </message>
    <message numerus="yes">
        <source>%@ items</source>
        <translation>
            <numerusform>%@ élément</numerusform>
            <numerusform>%@ éléments</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items cannot be moved to the Trash. Undoing would delete them permanently.</source>
        <translation>
            <numerusform>%@ élément ne peut pas être mis à la corbeille. Annuler le supprimerait définitivement.</numerusform>
            <numerusform>%@ éléments ne peuvent pas être mis à la corbeille. Annuler les supprimerait définitivement.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items could not be read; their space is not counted in the folders.</source>
        <translation>
            <numerusform>%@ élément n’a pas pu être lu ; son espace n’est pas compté dans les dossiers.</numerusform>
            <numerusform>%@ éléments n’ont pas pu être lus ; leur espace n’est pas compté dans les dossiers.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items deleted</source>
        <translation>
            <numerusform>%@ élément supprimé</numerusform>
            <numerusform>%@ éléments supprimés</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items in “%@”</source>
        <translation>
            <numerusform>%@ élément dans « %@ »</numerusform>
            <numerusform>%@ éléments dans « %@ »</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items moved to the Trash</source>
        <translation>
            <numerusform>%@ élément mis à la corbeille</numerusform>
            <numerusform>%@ éléments mis à la corbeille</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items were not copied.</source>
        <translation>
            <numerusform>%@ élément n’a pas été copié.</numerusform>
            <numerusform>%@ éléments n’ont pas été copiés.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items were not deleted.</source>
        <translation>
            <numerusform>%@ élément n’a pas été supprimé.</numerusform>
            <numerusform>%@ éléments n’ont pas été supprimés.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items were not downloaded.</source>
        <translation>
            <numerusform>%@ élément n’a pas été téléchargé.</numerusform>
            <numerusform>%@ éléments n’ont pas été téléchargés.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items were not moved to the Trash.</source>
        <translation>
            <numerusform>%@ élément n’a pas été mis à la corbeille.</numerusform>
            <numerusform>%@ éléments n’ont pas été mis à la corbeille.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items were not moved.</source>
        <translation>
            <numerusform>%@ élément n’a pas été déplacé.</numerusform>
            <numerusform>%@ éléments n’ont pas été déplacés.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items were not sent.</source>
        <translation>
            <numerusform>%@ élément n’a pas été envoyé.</numerusform>
            <numerusform>%@ éléments n’ont pas été envoyés.</numerusform>
        </translation>
    </message>
    <message>
        <source>%@ items/s</source>
        <translation>%@ éléments/s</translation>
    </message>
    <message>
        <source>%@ left</source>
        <translation>%@ restant</translation>
    </message>
    <message>
        <source>%@ may still appear on the server: the server did not answer for %@ s when Sorvel asked it to create the item. Such an item is not a checked copy.</source>
        <translation>%@ peut encore apparaître sur le serveur : le serveur n’a pas répondu pendant %@ s quand Sorvel lui a demandé de créer l’élément. Un tel élément n’est pas une copie vérifiée.</translation>
    </message>
    <message>
        <source>%@ may still appear on the share: the server did not answer for %@ s, and may still carry out what Sorvel had asked of it. Such an item is not a checked copy.</source>
        <translation>%@ peut encore apparaître sur le partage : le serveur n’a pas répondu pendant %@ s et peut encore exécuter ce que Sorvel lui avait demandé. Un tel élément n’est pas une copie vérifiée.</translation>
    </message>
    <message>
        <source>%@ more is needed on the server (free: %@).</source>
        <translation>Il manque %@ sur le serveur (libre : %@).</translation>
    </message>
    <message>
        <source>%@ more is needed on “%@” (free: %@).</source>
        <translation>Il manque %@ sur « %@ » (libre : %@).</translation>
    </message>
    <message>
        <source>%@ no longer exists on the server: it was moved, renamed or deleted.</source>
        <translation>%@ n’existe plus sur le serveur : il a été déplacé, renommé ou supprimé.</translation>
    </message>
    <message>
        <source>%@ no longer exists.</source>
        <translation>%@ n’existe plus.</translation>
    </message>
    <message>
        <source>%@ of %@</source>
        <translation>%@ sur %@</translation>
    </message>
    <message>
        <source>%@ offers no usable SFTP service: its SFTP server stopped before it answered.</source>
        <translation>%@ n’offre aucun service SFTP utilisable : son serveur SFTP s’est arrêté avant de répondre.</translation>
    </message>
    <message>
        <source>%@ read</source>
        <translation>%@ lus</translation>
    </message>
    <message>
        <source>%@ refused the sign-in of the user “%@”: the password or the key is not accepted.</source>
        <translation>%@ a refusé la connexion de l’utilisateur « %@ » : le mot de passe ou la clé n’est pas accepté.</translation>
    </message>
    <message>
        <source>%@ refused the sign-in: the password or the key is not accepted.</source>
        <translation>%@ a refusé la connexion : le mot de passe ou la clé n’est pas accepté.</translation>
    </message>
    <message>
        <source>%@ refused to open a new session: it may limit how many can be open at once.</source>
        <translation>%@ a refusé d’ouvrir une nouvelle session : il limite peut-être le nombre de sessions ouvertes à la fois.</translation>
    </message>
    <message>
        <source>%@ refuses connections: its SSH or file sharing service is not running, or a firewall blocks it.</source>
        <translation>%@ refuse les connexions : son service SSH ou de partage de fichiers n’est pas lancé, ou un pare-feu le bloque.</translation>
    </message>
    <message numerus="yes">
        <source>%@ rows</source>
        <translation>
            <numerusform>%@ ligne</numerusform>
            <numerusform>%@ lignes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ selected</source>
        <translation>
            <numerusform>%@ sélectionné</numerusform>
            <numerusform>%@ sélectionnés</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ smaller items (%@)</source>
        <translation>
            <numerusform>%@ élément plus petit (%@)</numerusform>
            <numerusform>%@ éléments plus petits (%@)</numerusform>
        </translation>
    </message>
    <message>
        <source>%@ was copied, but the original could not be deleted because its disk is read-only.</source>
        <translation>%@ a été copié, mais l’original n’a pas pu être supprimé car son disque est en lecture seule.</translation>
    </message>
    <message>
        <source>%@ was copied, but the original could not be deleted.</source>
        <translation>%@ a été copié, mais l’original n’a pas pu être supprimé.</translation>
    </message>
    <message>
        <source>%@ was not found. It may have been moved or deleted.</source>
        <translation>%@ est introuvable. Il a peut-être été déplacé ou supprimé.</translation>
    </message>
    <message>
        <source>%@ will be created; the checks apply to its enclosing folder.</source>
        <translation>%@ sera créé ; les vérifications portent sur son dossier parent.</translation>
    </message>
    <message>
        <source>%@ · %@</source>
        <translation>%@ · %@</translation>
    </message>
    <message>
        <source>%@, %@</source>
        <translation>%@ à %@</translation>
    </message>
    <message>
        <source>%@, %@, %@</source>
        <translation>%@, %@, %@</translation>
    </message>
    <message>
        <source>%@, %d%% done</source>
        <translation>%@, %d %% effectué</translation>
    </message>
    <message>
        <source>%@: %@ (%@)</source>
        <translation>%@ : %@ (%@)</translation>
    </message>
    <message>
        <source>%@: %@ of %@</source>
        <translation>%@ : %@ sur %@</translation>
    </message>
    <message>
        <source>%@h</source>
        <translation>%@ h</translation>
    </message>
    <message>
        <source>%@h %@m</source>
        <translation>%@ h %@ min</translation>
    </message>
    <message>
        <source>%@m</source>
        <translation>%@ min</translation>
    </message>
    <message>
        <source>%@m %@s</source>
        <translation>%@ min %@ s</translation>
    </message>
    <message>
        <source>%@s</source>
        <translation>%@ s</translation>
    </message>
    <message>
        <source>%d items</source>
        <translation>%d éléments</translation>
    </message>
    <message>
        <source>%d items could not be copied</source>
        <translation>%d éléments n’ont pas pu être copiés</translation>
    </message>
    <message>
        <source>%d items could not be moved</source>
        <translation>%d éléments n’ont pas pu être déplacés</translation>
    </message>
    <message>
        <source>%d items could not get their names back</source>
        <translation>%d éléments n’ont pas pu retrouver leur nom</translation>
    </message>
    <message>
        <source>%d items it was to replace are in their places or wait beside them under hidden names, where their folders offer them back.</source>
        <translation>%d éléments qu’il devait remplacer sont à leur place ou attendent à côté sous des noms masqués, où leurs dossiers proposent de les rendre.</translation>
    </message>
    <message>
        <source>%d items it was to replace wait beside their places under hidden names, where their folders offer them back.</source>
        <translation>%d éléments qu’il devait remplacer attendent à côté de leur place sous des noms masqués, où leurs dossiers proposent de les rendre.</translation>
    </message>
    <message>
        <source>%d items keep hidden names</source>
        <translation>%d éléments gardent des noms masqués</translation>
    </message>
    <message>
        <source>%d items set aside by replacements that did not finish</source>
        <translation>%d éléments mis de côté par des remplacements inachevés</translation>
    </message>
    <message>
        <source>%d items were not found after an interrupted rename</source>
        <translation>%d éléments sont introuvables après un renommage interrompu</translation>
    </message>
    <message>
        <source>%d items — %@</source>
        <translation>%d éléments — %@</translation>
    </message>
    <message>
        <source>%d new items arrived whole but did not take their places, or were not confirmed in them; the problems below say where each is.</source>
        <translation>%d nouveaux éléments sont arrivés en entier mais n’ont pas pris leur place, ou n’y ont pas été confirmés ; les problèmes ci-dessous indiquent où se trouve chacun.</translation>
    </message>
    <message numerus="yes">
        <source>%d operation(s)</source>
        <translation>
            <numerusform>%d opération</numerusform>
            <numerusform>%d opérations</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%d operation(s) in progress</source>
        <translation>
            <numerusform>%d opération en cours</numerusform>
            <numerusform>%d opérations en cours</numerusform>
        </translation>
    </message>
    <message>
        <source>%d operations are still in progress.</source>
        <translation>%d opérations sont encore en cours.</translation>
    </message>
    <message>
        <source>%d partial files of copies that did not finish</source>
        <translation>%d fichiers partiels de copies inachevées</translation>
    </message>
    <message>
        <source>%d partial folders of copies that did not finish</source>
        <translation>%d dossiers partiels de copies inachevées</translation>
    </message>
    <message numerus="yes">
        <source>%d problem(s)</source>
        <translation>
            <numerusform>%d problème</numerusform>
            <numerusform>%d problèmes</numerusform>
        </translation>
    </message>
    <message>
        <source>%d%%</source>
        <translation>%d %%</translation>
    </message>
    <message>
        <source>%d%% complete</source>
        <translation>%d %% terminé</translation>
    </message>
    <message>
        <source>%d%% — %@</source>
        <translation>%d %% — %@</translation>
    </message>
    <message numerus="yes">
        <source>(including %@ newer ones)</source>
        <translation>
            <numerusform>(dont %@ plus récent)</numerusform>
            <numerusform>(dont %@ plus récents)</numerusform>
        </translation>
    </message>
    <message>
        <source>(including %@ newer)</source>
        <translation>(dont %@ plus récent)</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>0 B/s</source>
        <translation>0 o/s</translation>
    </message>
    <message>
        <source>1 item</source>
        <translation>1 élément</translation>
    </message>
    <message>
        <source>1 item — %@</source>
        <translation>1 élément — %@</translation>
    </message>
    <message>
        <source>: %@ item lost</source>
        <translation> : %@ élément perdu</translation>
    </message>
    <message numerus="yes">
        <source>: %@ items lost</source>
        <translation>
            <numerusform> : %@ élément perdu</numerusform>
            <numerusform> : %@ éléments perdus</numerusform>
        </translation>
    </message>
    <message>
        <source>A file stands where a folder is expected in the path of %@.</source>
        <translation>Un fichier se trouve là où un dossier est attendu dans le chemin de %@.</translation>
    </message>
    <message>
        <source>A folder named %@ stands where a file is expected.</source>
        <translation>Un dossier nommé %@ se trouve là où un fichier est attendu.</translation>
    </message>
    <message>
        <source>A host name cannot hold spaces, control characters or any of , * ? !</source>
        <translation>Un nom d’hôte ne peut contenir ni espace, ni caractère de contrôle, ni aucun de , * ? !</translation>
    </message>
    <message>
        <source>A name can’t be empty, “.” or “..”, contain “/”, or be longer than 255 bytes.</source>
        <translation>Un nom ne peut être ni vide, ni « . » ou « .. », ni contenir « / », ni dépasser 255 octets.</translation>
    </message>
    <message>
        <source>A new name would be empty.</source>
        <translation>Un nouveau nom serait vide.</translation>
    </message>
    <message>
        <source>A new version of Sorvel is available.</source>
        <translation>Une nouvelle version de Sorvel est disponible.</translation>
    </message>
    <message>
        <source>A rename was interrupted when the program ended, and its journal was damaged: the items’ names from before are not known. Give them names in “%@” yourself.</source>
        <translation>Un renommage a été interrompu à la fermeture du programme, et son journal a été endommagé : les noms d’origine des éléments sont inconnus. Donnez-leur vous-même des noms dans « %@ ».</translation>
    </message>
    <message>
        <source>A rename was interrupted when the program ended, and its journal was damaged: the item’s name from before is not known. Give it a name in “%@” yourself.</source>
        <translation>Un renommage a été interrompu à la fermeture du programme, et son journal a été endommagé : le nom d’origine de l’élément est inconnu. Donnez-lui vous-même un nom dans « %@ ».</translation>
    </message>
    <message>
        <source>A rename was interrupted when the program ended, and the item is no longer in “%@” under its old, hidden or new name.</source>
        <translation>Un renommage a été interrompu à la fermeture du programme, et l’élément ne se trouve plus dans « %@ » sous son ancien nom, son nom masqué ou son nouveau nom.</translation>
    </message>
    <message>
        <source>A rename was interrupted when the program ended, and the items are no longer in “%@” under their old, hidden or new names.</source>
        <translation>Un renommage a été interrompu à la fermeture du programme, et les éléments ne se trouvent plus dans « %@ » sous leurs anciens noms, leurs noms masqués ou leurs nouveaux noms.</translation>
    </message>
    <message>
        <source>A rename was interrupted when the program ended. The item is called “%@” in “%@” now, because another item there is named “%@”.</source>
        <translation>Un renommage a été interrompu à la fermeture du programme. L’élément s’appelle maintenant « %@ » dans « %@ », car un autre élément y porte le nom « %@ ».</translation>
    </message>
    <message>
        <source>A rename was interrupted when the program ended. The items keep hidden names in “%@”, because other items there are named as they were.</source>
        <translation>Un renommage a été interrompu à la fermeture du programme. Les éléments gardent des noms masqués dans « %@ », car d’autres éléments y portent leurs anciens noms.</translation>
    </message>
    <message>
        <source>A replaced item may hold the only copy of the old data. Removed items go to the Trash where the disk has one.</source>
        <translation>Un élément remplacé peut contenir la seule copie des anciennes données. Les éléments supprimés vont à la corbeille si le disque en a une.</translation>
    </message>
    <message>
        <source>A security rule set on %@ forbids it.</source>
        <translation>Une règle de sécurité définie sur %@ l’interdit.</translation>
    </message>
    <message>
        <source>A security rule set on the folder %@ forbids it.</source>
        <translation>Une règle de sécurité définie sur le dossier %@ l’interdit.</translation>
    </message>
    <message>
        <source>A user name cannot hold control characters.</source>
        <translation>Un nom d’utilisateur ne peut pas contenir de caractère de contrôle.</translation>
    </message>
    <message>
        <source>About %@</source>
        <translation>Environ %@</translation>
    </message>
    <message>
        <source>About Sorvel</source>
        <translation>À propos de Sorvel</translation>
    </message>
    <message>
        <source>Access Needed</source>
        <translation>Accès nécessaire</translation>
    </message>
    <message>
        <source>Access denied</source>
        <translation>Accès refusé</translation>
    </message>
    <message>
        <source>Access denied on the server</source>
        <translation>Accès refusé sur le serveur</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Add Server…</source>
        <translation>Ajouter un serveur…</translation>
    </message>
    <message>
        <source>Add Tag</source>
        <translation>Ajouter un tag</translation>
    </message>
    <message>
        <source>Add Text</source>
        <translation>Ajouter du texte</translation>
    </message>
    <message>
        <source>Add a File Type…</source>
        <translation>Ajouter un type de fichier…</translation>
    </message>
    <message>
        <source>Add to Favorites</source>
        <translation>Ajouter aux favoris</translation>
    </message>
    <message>
        <source>Adding items</source>
        <translation>Ajout d’éléments</translation>
    </message>
    <message>
        <source>After name</source>
        <translation>Après le nom</translation>
    </message>
    <message>
        <source>Agent</source>
        <translation>Agent</translation>
    </message>
    <message>
        <source>Alias</source>
        <translation>Alias</translation>
    </message>
    <message>
        <source>Allow Sorvel to access this location in the system’s privacy settings, and reopen Sorvel.</source>
        <translation>Autorisez Sorvel à accéder à cet emplacement dans les réglages de confidentialité du système, puis rouvrez Sorvel.</translation>
    </message>
    <message>
        <source>Also offer the file path (terminals, docks, browsers…)</source>
        <translation>Proposer aussi le chemin du fichier (terminaux, docks, navigateurs…)</translation>
    </message>
    <message>
        <source>Always Open With</source>
        <translation>Toujours ouvrir avec</translation>
    </message>
    <message>
        <source>Always open the second pane at launch</source>
        <translation>Toujours ouvrir le second panneau au lancement</translation>
    </message>
    <message>
        <source>Always when possible</source>
        <translation>Toujours si possible</translation>
    </message>
    <message>
        <source>An access control list denies this operation.</source>
        <translation>Une liste de contrôle d’accès refuse cette opération.</translation>
    </message>
    <message>
        <source>An access control list on the folder denies this operation.</source>
        <translation>Une liste de contrôle d’accès sur le dossier refuse cette opération.</translation>
    </message>
    <message>
        <source>An item already exists at “%@”.</source>
        <translation>Un élément existe déjà à « %@ ».</translation>
    </message>
    <message>
        <source>An item named %@ already exists at the destination, possibly with a name that differs only in upper or lower case, which this disk treats as the same name.</source>
        <translation>Un élément nommé %@ existe déjà à la destination, peut-être sous un nom qui ne diffère que par les majuscules et minuscules, que ce disque traite comme un même nom.</translation>
    </message>
    <message>
        <source>An item named %@ already exists in this folder, possibly with a name that differs only in upper or lower case, which this disk treats as the same name.</source>
        <translation>Un élément nommé %@ existe déjà dans ce dossier, peut-être sous un nom qui ne diffère que par les majuscules et minuscules, que ce disque traite comme un même nom.</translation>
    </message>
    <message>
        <source>An item named “%@” already exists in this folder.</source>
        <translation>Un élément nommé « %@ » existe déjà dans ce dossier.</translation>
    </message>
    <message>
        <source>An item named “%@” already exists in this location.</source>
        <translation>Un élément nommé « %@ » existe déjà à cet emplacement.</translation>
    </message>
    <message>
        <source>An item named “%@” already exists.</source>
        <translation>Un élément nommé « %@ » existe déjà.</translation>
    </message>
    <message>
        <source>An operation is still in progress.</source>
        <translation>Une opération est encore en cours.</translation>
    </message>
    <message>
        <source>An update is being installed.</source>
        <translation>Une mise à jour est en cours d’installation.</translation>
    </message>
    <message>
        <source>An update is still being installed.</source>
        <translation>Une mise à jour est toujours en cours d’installation.</translation>
    </message>
    <message>
        <source>Analysing</source>
        <translation>Analyse</translation>
    </message>
    <message>
        <source>Analysing…</source>
        <translation>Analyse…</translation>
    </message>
    <message>
        <source>And %d more — the export contains the full list.</source>
        <translation>Et %d autres — l’export contient la liste complète.</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>Application by File Type</source>
        <translation>Application par type de fichier</translation>
    </message>
    <message>
        <source>Applications</source>
        <translation>Applications</translation>
    </message>
    <message>
        <source>Applications (*.desktop)</source>
        <translation>Applications (*.desktop)</translation>
    </message>
    <message numerus="yes">
        <source>Apply to the %d remaining conflicts</source>
        <translation>
            <numerusform>Appliquer au %d conflit restant</numerusform>
            <numerusform>Appliquer aux %d conflits restants</numerusform>
        </translation>
    </message>
    <message>
        <source>Archive format not supported</source>
        <translation>Format d’archive non pris en charge</translation>
    </message>
    <message>
        <source>Archive not created or opened</source>
        <translation>Archive non créée ou non ouverte</translation>
    </message>
    <message>
        <source>Archive.zip</source>
        <translation>Archive.zip</translation>
    </message>
    <message>
        <source>Archives</source>
        <translation>Archives</translation>
    </message>
    <message>
        <source>Archiving</source>
        <translation>Archivage</translation>
    </message>
    <message>
        <source>Ask an administrator of this computer to remove this restriction.</source>
        <translation>Demandez à un administrateur de cet ordinateur de lever cette restriction.</translation>
    </message>
    <message>
        <source>Ask before moving to the Trash</source>
        <translation>Demander avant de mettre à la corbeille</translation>
    </message>
    <message>
        <source>Ask the owner or an administrator.</source>
        <translation>Demandez au propriétaire ou à un administrateur.</translation>
    </message>
    <message>
        <source>Ask the server’s administrator for access to the folders involved.</source>
        <translation>Demandez à l’administrateur du serveur l’accès aux dossiers concernés.</translation>
    </message>
    <message>
        <source>Ask the server’s administrator for access, or connect with an account that can read it.</source>
        <translation>Demandez l’accès à l’administrateur du serveur, ou connectez-vous avec un compte qui peut le lire.</translation>
    </message>
    <message>
        <source>Ask the server’s administrator to bring its disk back.</source>
        <translation>Demandez à l’administrateur du serveur de remettre son disque en service.</translation>
    </message>
    <message>
        <source>Ask the server’s administrator to check its SFTP server.</source>
        <translation>Demandez à l’administrateur du serveur de vérifier son serveur SFTP.</translation>
    </message>
    <message>
        <source>Ask the server’s administrator to do it.</source>
        <translation>Demandez à l’administrateur du serveur de le faire.</translation>
    </message>
    <message>
        <source>Ask the server’s administrator to enable SFTP for this account.</source>
        <translation>Demandez à l’administrateur du serveur d’activer SFTP pour ce compte.</translation>
    </message>
    <message>
        <source>Ask the share’s administrator to free up space.</source>
        <translation>Demandez à l’administrateur du partage de libérer de l’espace.</translation>
    </message>
    <message>
        <source>Ask “%@” or an administrator to do it.</source>
        <translation>Demandez à « %@ » ou à un administrateur de le faire.</translation>
    </message>
    <message>
        <source>Asked when connecting if empty</source>
        <translation>Demandé à la connexion s’il est vide</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation>Authentification</translation>
    </message>
    <message>
        <source>Authentication failed (methods tried: %@).</source>
        <translation>Échec de l’authentification (méthodes essayées : %@).</translation>
    </message>
    <message>
        <source>Authentication failed. Check the user name and password.</source>
        <translation>L’authentification a échoué. Vérifiez le nom d’utilisateur et le mot de passe.</translation>
    </message>
    <message>
        <source>Authentication failed: no usable method.</source>
        <translation>Échec de l’authentification : aucune méthode utilisable.</translation>
    </message>
    <message>
        <source>Authentication was cancelled.</source>
        <translation>L’authentification a été annulée.</translation>
    </message>
    <message>
        <source>Automatic (SSH_AUTH_SOCK / IdentityAgent)</source>
        <translation>Automatique (SSH_AUTH_SOCK / IdentityAgent)</translation>
    </message>
    <message>
        <source>Automatic (measured)</source>
        <translation>Automatique (mesuré)</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Back/Forward</source>
        <translation>Précédent/Suivant</translation>
    </message>
    <message>
        <source>Before name</source>
        <translation>Avant le nom</translation>
    </message>
    <message>
        <source>Blocking problem</source>
        <translation>Problème bloquant</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Bleu</translation>
    </message>
    <message>
        <source>CSV (Excel, Numbers)</source>
        <translation>CSV (Excel, Numbers)</translation>
    </message>
    <message>
        <source>Calculating…</source>
        <translation>Calcul en cours…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Annulé</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>Annulé.</translation>
    </message>
    <message>
        <source>Cannot change tags</source>
        <translation>Impossible de modifier les tags</translation>
    </message>
    <message>
        <source>Cannot connect to “%@”</source>
        <translation>Impossible de se connecter à « %@ »</translation>
    </message>
    <message>
        <source>Cannot copy “%@”</source>
        <translation>Impossible de copier « %@ »</translation>
    </message>
    <message>
        <source>Cannot create the folder</source>
        <translation>Impossible de créer le dossier</translation>
    </message>
    <message>
        <source>Cannot delete “%@”</source>
        <translation>Impossible de supprimer « %@ »</translation>
    </message>
    <message>
        <source>Cannot eject “%@”</source>
        <translation>Impossible d’éjecter « %@ »</translation>
    </message>
    <message>
        <source>Cannot export the list</source>
        <translation>Impossible d’exporter la liste</translation>
    </message>
    <message>
        <source>Cannot move to the Trash</source>
        <translation>Impossible de mettre à la corbeille</translation>
    </message>
    <message>
        <source>Cannot open the item</source>
        <translation>Impossible d’ouvrir l’élément</translation>
    </message>
    <message>
        <source>Cannot open the remote file</source>
        <translation>Impossible d’ouvrir le fichier distant</translation>
    </message>
    <message>
        <source>Cannot open “%@”</source>
        <translation>Impossible d’ouvrir « %@ »</translation>
    </message>
    <message>
        <source>Cannot preview the remote file</source>
        <translation>Impossible d’afficher l’aperçu du fichier distant</translation>
    </message>
    <message>
        <source>Cannot put back: an item already exists at “%@”.</source>
        <translation>Impossible de remettre en place : un élément existe déjà à « %@ ».</translation>
    </message>
    <message>
        <source>Cannot put back: the item is no longer in the Trash (%@).</source>
        <translation>Impossible de remettre en place : l’élément n’est plus dans la corbeille (%@).</translation>
    </message>
    <message>
        <source>Cannot reconnect “%@”</source>
        <translation>Impossible de reconnecter « %@ »</translation>
    </message>
    <message>
        <source>Cannot redo “%@”</source>
        <translation>Impossible de rétablir « %@ »</translation>
    </message>
    <message>
        <source>Cannot remove the quarantine</source>
        <translation>Impossible de retirer la quarantaine</translation>
    </message>
    <message numerus="yes">
        <source>Cannot rename %d items</source>
        <translation>
            <numerusform>Impossible de renommer %d élément</numerusform>
            <numerusform>Impossible de renommer %d éléments</numerusform>
        </translation>
    </message>
    <message>
        <source>Cannot rename the items</source>
        <translation>Impossible de renommer les éléments</translation>
    </message>
    <message>
        <source>Cannot rename “%@”</source>
        <translation>Impossible de renommer « %@ »</translation>
    </message>
    <message>
        <source>Cannot restore “%@”</source>
        <translation>Impossible de restaurer « %@ »</translation>
    </message>
    <message>
        <source>Cannot undo “%@”</source>
        <translation>Impossible d’annuler « %@ »</translation>
    </message>
    <message>
        <source>Cannot unlock the item</source>
        <translation>Impossible de déverrouiller l’élément</translation>
    </message>
    <message>
        <source>Cannot upload “%@”</source>
        <translation>Impossible d’envoyer « %@ »</translation>
    </message>
    <message>
        <source>Cannot write to %@. Move Sorvel to a folder you can write to or check folder permissions.</source>
        <translation>Impossible d’écrire dans %@. Déplacez Sorvel dans un dossier où vous pouvez écrire ou vérifiez les autorisations du dossier.</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Variation</translation>
    </message>
    <message>
        <source>Change its permissions in Properties › Permissions: you are its owner.</source>
        <translation>Modifiez ses autorisations dans Propriétés › Autorisations : vous en êtes le propriétaire.</translation>
    </message>
    <message>
        <source>Change or remove the entry with setfacl (setfacl -x removes it).</source>
        <translation>Modifiez ou supprimez l’entrée avec setfacl (setfacl -x la supprime).</translation>
    </message>
    <message>
        <source>Change the folder permissions in its properties, or ask the owner.</source>
        <translation>Modifiez les autorisations du dossier dans ses propriétés, ou demandez au propriétaire.</translation>
    </message>
    <message>
        <source>Change the permissions in Properties › Permissions, or ask the owner.</source>
        <translation>Modifiez les autorisations dans Propriétés › Autorisations, ou demandez au propriétaire.</translation>
    </message>
    <message>
        <source>Change the permissions in Properties › Permissions, or ask “%@”.</source>
        <translation>Modifiez les autorisations dans Propriétés › Autorisations, ou demandez à « %@ ».</translation>
    </message>
    <message>
        <source>Change the permissions in the item&apos;s properties, or ask the owner.</source>
        <translation>Modifiez les autorisations dans les propriétés de l’élément, ou demandez au propriétaire.</translation>
    </message>
    <message>
        <source>Changing the contents of a folder requires write permission on it. Permissions of %@: %@ (owner %@, group %@); you are %@.</source>
        <translation>Modifier le contenu d’un dossier exige l’autorisation d’y écrire. Autorisations de %@ : %@ (propriétaire %@, groupe %@) ; vous êtes %@.</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>Vérifier maintenant</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Rechercher des mises à jour…</translation>
    </message>
    <message>
        <source>Check for updates automatically</source>
        <translation>Rechercher automatiquement les mises à jour</translation>
    </message>
    <message>
        <source>Check the cable and try another port, then check the disk with the desktop’s disk utility. Back up important data as soon as possible.</source>
        <translation>Vérifiez le câble et essayez un autre port, puis vérifiez le disque avec l’utilitaire de disques du bureau. Sauvegardez au plus tôt les données importantes.</translation>
    </message>
    <message>
        <source>Check the disk with the desktop’s disk utility, and back up important data as soon as possible.</source>
        <translation>Vérifiez le disque avec l’utilitaire de disques du bureau, et sauvegardez au plus tôt les données importantes.</translation>
    </message>
    <message>
        <source>Check the disk’s lock switch and its state in the desktop’s disk utility.</source>
        <translation>Vérifiez le verrou du disque et son état dans l’utilitaire de disques du bureau.</translation>
    </message>
    <message>
        <source>Check the free space and the folder’s permissions.</source>
        <translation>Vérifiez l’espace libre et les autorisations du dossier.</translation>
    </message>
    <message>
        <source>Check the free space and your quota on the server, and the item’s name.</source>
        <translation>Vérifiez l’espace libre et votre quota sur le serveur, ainsi que le nom de l’élément.</translation>
    </message>
    <message>
        <source>Check the internet connection.</source>
        <translation>Vérifiez la connexion à Internet.</translation>
    </message>
    <message>
        <source>Check the names and the permissions on the server.</source>
        <translation>Vérifiez les noms et les autorisations sur le serveur.</translation>
    </message>
    <message>
        <source>Check the network connection and that the server is on.</source>
        <translation>Vérifiez la connexion réseau et que le serveur est allumé.</translation>
    </message>
    <message>
        <source>Check the network connection, the VPN if you use one, and that the server is on.</source>
        <translation>Vérifiez la connexion réseau, le VPN si vous en utilisez un, et que le serveur est allumé.</translation>
    </message>
    <message>
        <source>Check the new item. Then give the kept one its name back, or delete it if you do not need it.</source>
        <translation>Vérifiez le nouvel élément. Puis rendez son nom à celui qui a été conservé, ou supprimez-le si vous n’en avez pas besoin.</translation>
    </message>
    <message>
        <source>Check the permissions in Properties › Permissions, or ask the owner.</source>
        <translation>Vérifiez les autorisations dans Propriétés › Autorisations, ou demandez au propriétaire.</translation>
    </message>
    <message>
        <source>Check the server’s address and port, and that its service is running.</source>
        <translation>Vérifiez l’adresse et le port du serveur, et que son service est lancé.</translation>
    </message>
    <message>
        <source>Check the server’s address, or connect to the right network.</source>
        <translation>Vérifiez l’adresse du serveur, ou connectez-vous au bon réseau.</translation>
    </message>
    <message>
        <source>Check the user name and the password or key in the server’s settings in Sorvel.</source>
        <translation>Vérifiez le nom d’utilisateur et le mot de passe ou la clé dans les réglages du serveur dans Sorvel.</translation>
    </message>
    <message>
        <source>Check what is at the destination now.</source>
        <translation>Vérifiez ce qui se trouve maintenant à la destination.</translation>
    </message>
    <message>
        <source>Check what it contains now.</source>
        <translation>Vérifiez ce qu’il contient maintenant.</translation>
    </message>
    <message>
        <source>Check where the links point, or copy their target directly.</source>
        <translation>Vérifiez vers où pointent les liens, ou copiez directement leur cible.</translation>
    </message>
    <message>
        <source>Check where the links point.</source>
        <translation>Vérifiez vers où pointent les liens.</translation>
    </message>
    <message>
        <source>Check whether the folder still contains items, and the permissions on the server.</source>
        <translation>Vérifiez si le dossier contient encore des éléments, ainsi que les autorisations sur le serveur.</translation>
    </message>
    <message>
        <source>Check your access rights on the server, or connect with another account.</source>
        <translation>Vérifiez vos droits d’accès sur le serveur, ou connectez-vous avec un autre compte.</translation>
    </message>
    <message>
        <source>Choice not applied</source>
        <translation>Choix non appliqué</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>Choisir</translation>
    </message>
    <message>
        <source>Choose Folder…</source>
        <translation>Choisir un dossier…</translation>
    </message>
    <message>
        <source>Choose a Private Key</source>
        <translation>Choisir une clé privée</translation>
    </message>
    <message>
        <source>Choose a destination outside %@.</source>
        <translation>Choisissez une destination hors de %@.</translation>
    </message>
    <message>
        <source>Choose a disk or a folder, then scan it to see what takes up its space.</source>
        <translation>Choisissez un disque ou un dossier, puis analysez-le pour voir ce qui occupe son espace.</translation>
    </message>
    <message>
        <source>Choose a folder as the destination.</source>
        <translation>Choisissez un dossier comme destination.</translation>
    </message>
    <message>
        <source>Choose a folder to scan</source>
        <translation>Choisissez un dossier à analyser</translation>
    </message>
    <message>
        <source>Choose a folder you can write to on the server, or ask its administrator for access.</source>
        <translation>Choisissez sur le serveur un dossier où vous pouvez écrire, ou demandez l’accès à son administrateur.</translation>
    </message>
    <message>
        <source>Choose a folder.</source>
        <translation>Choisissez un dossier.</translation>
    </message>
    <message>
        <source>Choose another folder on the server, or ask its administrator.</source>
        <translation>Choisissez un autre dossier sur le serveur, ou demandez à son administrateur.</translation>
    </message>
    <message>
        <source>Choose another folder, or ask the share’s administrator for write access.</source>
        <translation>Choisissez un autre dossier, ou demandez l’accès en écriture à l’administrateur du partage.</translation>
    </message>
    <message>
        <source>Choose another folder, or change the folder’s permissions in Properties › Permissions (or ask “%@”).</source>
        <translation>Choisissez un autre dossier, ou modifiez les autorisations du dossier dans Propriétés › Autorisations (ou demandez à « %@ »).</translation>
    </message>
    <message>
        <source>Choose another name.</source>
        <translation>Choisissez un autre nom.</translation>
    </message>
    <message>
        <source>Choose the destination again.</source>
        <translation>Choisissez à nouveau la destination.</translation>
    </message>
    <message>
        <source>Choose the share to connect to:</source>
        <translation>Choisissez le partage auquel se connecter :</translation>
    </message>
    <message>
        <source>Choose what to do with “%@”, which already exists at the destination.</source>
        <translation>Choisissez que faire de « %@ », qui existe déjà à la destination.</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Choisir…</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <source>Clear Finished</source>
        <translation>Effacer les terminées</translation>
    </message>
    <message>
        <source>Click Grant Access… and choose %@ (or a folder that holds it).</source>
        <translation>Cliquez sur Autoriser l’accès… et choisissez %@ (ou un dossier qui le contient).</translation>
    </message>
    <message>
        <source>Close Tab</source>
        <translation>Fermer l’onglet</translation>
    </message>
    <message>
        <source>Close Window</source>
        <translation>Fermer la fenêtre</translation>
    </message>
    <message>
        <source>Close it automatically when everything went well</source>
        <translation>La fermer automatiquement quand tout s’est bien passé</translation>
    </message>
    <message>
        <source>Close it in that application (or quit the application).</source>
        <translation>Fermez-le dans cette application (ou quittez l’application).</translation>
    </message>
    <message>
        <source>Close it in the application that uses it (or quit that application).</source>
        <translation>Fermez-le dans l’application qui l’utilise (ou quittez cette application).</translation>
    </message>
    <message>
        <source>Close it in “%@” (or quit the application).</source>
        <translation>Fermez-le dans « %@ » (ou quittez l’application).</translation>
    </message>
    <message>
        <source>Close other connections to this server.</source>
        <translation>Fermez d’autres connexions à ce serveur.</translation>
    </message>
    <message>
        <source>Collapse</source>
        <translation>Replier</translation>
    </message>
    <message>
        <source>Communication error with the server</source>
        <translation>Erreur de communication avec le serveur</translation>
    </message>
    <message>
        <source>Compress</source>
        <translation>Compresser</translation>
    </message>
    <message>
        <source>Compress %d Items</source>
        <translation>Compresser %d éléments</translation>
    </message>
    <message>
        <source>Compress “%@”</source>
        <translation>Compresser « %@ »</translation>
    </message>
    <message numerus="yes">
        <source>Compressing %d items</source>
        <translation>
            <numerusform>Compression de %d élément</numerusform>
            <numerusform>Compression de %d éléments</numerusform>
        </translation>
    </message>
    <message>
        <source>Compression failed</source>
        <translation>Échec de la compression</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>Ordinateur</translation>
    </message>
    <message>
        <source>Computer short of resources</source>
        <translation>Ressources de l’ordinateur insuffisantes</translation>
    </message>
    <message>
        <source>Conflict %d of %d</source>
        <translation>Conflit %d sur %d</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <source>Connect as Guest</source>
        <translation>Se connecter en tant qu’invité</translation>
    </message>
    <message>
        <source>Connect to Network Server</source>
        <translation>Se connecter à un serveur réseau</translation>
    </message>
    <message>
        <source>Connect to Network Server…</source>
        <translation>Se connecter à un serveur réseau…</translation>
    </message>
    <message>
        <source>Connect to Server…</source>
        <translation>Se connecter au serveur…</translation>
    </message>
    <message>
        <source>Connect to an SSH/SFTP Server</source>
        <translation>Se connecter à un serveur SSH/SFTP</translation>
    </message>
    <message>
        <source>Connect to an SSH/SFTP server (Ctrl+K)</source>
        <translation>Se connecter à un serveur SSH/SFTP (Ctrl+K)</translation>
    </message>
    <message>
        <source>Connect to the server first: the unfinished items in “%@” can be acted on only while it is connected. Nothing was changed.</source>
        <translation>Connectez-vous d’abord au serveur : les éléments inachevés de « %@ » ne peuvent être traités que pendant la connexion. Rien n’a été modifié.</translation>
    </message>
    <message>
        <source>Connect to “%@”</source>
        <translation>Se connecter à « %@ »</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connecté</translation>
    </message>
    <message>
        <source>Connected over Wi-Fi</source>
        <translation>Connecté en Wi-Fi</translation>
    </message>
    <message>
        <source>Connected over Wi-Fi while Ethernet is available: transfers are slower. Click to reconnect it over Ethernet.</source>
        <translation>Connecté en Wi-Fi alors qu’Ethernet est disponible : les transferts sont plus lents. Cliquer pour le reconnecter en Ethernet.</translation>
    </message>
    <message>
        <source>Connected — click to disconnect</source>
        <translation>Connecté — cliquer pour déconnecter</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Connexion</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>Échec de la connexion</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Connexion perdue</translation>
    </message>
    <message>
        <source>Connection lost since %@: %@</source>
        <translation>Connexion perdue depuis %@ : %@</translation>
    </message>
    <message>
        <source>Connection refused</source>
        <translation>Connexion refusée</translation>
    </message>
    <message>
        <source>Connection to the server lost</source>
        <translation>Connexion au serveur perdue</translation>
    </message>
    <message>
        <source>Continue Anyway</source>
        <translation>Continuer quand même</translation>
    </message>
    <message>
        <source>Copies, moves and deletions appear here while they run.</source>
        <translation>Les copies, déplacements et suppressions apparaissent ici pendant leur exécution.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>Copier le chemin</translation>
    </message>
    <message>
        <source>Copy failed</source>
        <translation>Échec de la copie</translation>
    </message>
    <message>
        <source>Copy interrupted</source>
        <translation>Copie interrompue</translation>
    </message>
    <message>
        <source>Copy it to a Linux-formatted disk (such as ext4).</source>
        <translation>Copiez-le sur un disque formaté pour Linux (ext4 par exemple).</translation>
    </message>
    <message>
        <source>Copy it to a disk formatted as ext4 or exFAT.</source>
        <translation>Copiez-le sur un disque formaté en ext4 ou exFAT.</translation>
    </message>
    <message>
        <source>Copy it to the other disk, then delete the original.</source>
        <translation>Copiez-le sur l’autre disque, puis supprimez l’original.</translation>
    </message>
    <message>
        <source>Copy refused by the destination</source>
        <translation>Copie refusée par la destination</translation>
    </message>
    <message>
        <source>Copy the Details</source>
        <translation>Copier les détails</translation>
    </message>
    <message>
        <source>Copy the item to a Linux-formatted disk (such as ext4) first.</source>
        <translation>Copiez d’abord l’élément sur un disque formaté pour Linux (ext4 par exemple).</translation>
    </message>
    <message>
        <source>Copy the item with Sorvel: each file that fails is then listed with its precise cause.</source>
        <translation>Copiez l’élément avec Sorvel : chaque fichier en échec est alors indiqué avec sa cause précise.</translation>
    </message>
    <message>
        <source>Copy the items elsewhere, or remount the volume with write access.</source>
        <translation>Copiez les éléments ailleurs, ou remontez le volume avec l’accès en écriture.</translation>
    </message>
    <message>
        <source>Copy to Other Pane</source>
        <translation>Copier dans l’autre panneau</translation>
    </message>
    <message>
        <source>Copy to another disk, or check the disk’s lock switch and its state in the desktop’s disk utility.</source>
        <translation>Copiez vers un autre disque, ou vérifiez le verrou du disque et son état dans l’utilitaire de disques du bureau.</translation>
    </message>
    <message>
        <source>Copy to another disk, or mount the disk with the ntfs3 driver, which can write to it.</source>
        <translation>Copiez vers un autre disque, ou montez le disque avec le pilote ntfs3, qui peut y écrire.</translation>
    </message>
    <message numerus="yes">
        <source>Copying %@ items again</source>
        <translation>
            <numerusform>Nouvelle copie de %@ élément</numerusform>
            <numerusform>Nouvelle copie de %@ éléments</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Copying %@ items from “%@” to “%@”</source>
        <translation>
            <numerusform>Copie de %@ élément de « %@ » vers « %@ »</numerusform>
            <numerusform>Copie de %@ éléments de « %@ » vers « %@ »</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Copying %@ items to “%@”</source>
        <translation>
            <numerusform>Copie de %@ élément vers « %@ »</numerusform>
            <numerusform>Copie de %@ éléments vers « %@ »</numerusform>
        </translation>
    </message>
    <message>
        <source>Copying “%@” to “%@”</source>
        <translation>Copie de « %@ » vers « %@ »</translation>
    </message>
    <message>
        <source>Could not check for updates.</source>
        <translation>Impossible de rechercher des mises à jour.</translation>
    </message>
    <message>
        <source>Could not connect to the server: %@</source>
        <translation>Impossible de se connecter au serveur : %@</translation>
    </message>
    <message>
        <source>Could not extract the downloaded update archive.</source>
        <translation>Impossible d’extraire l’archive de mise à jour téléchargée.</translation>
    </message>
    <message>
        <source>Could not open an SSH channel: %@</source>
        <translation>Impossible d’ouvrir un canal SSH : %@</translation>
    </message>
    <message>
        <source>Could not reach the server: %@</source>
        <translation>Impossible de joindre le serveur : %@</translation>
    </message>
    <message>
        <source>Could not start a thread: %@</source>
        <translation>Impossible de démarrer un fil d’exécution : %@</translation>
    </message>
    <message>
        <source>Create the folder first, or choose another destination.</source>
        <translation>Créez d’abord le dossier, ou choisissez une autre destination.</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Création</translation>
    </message>
    <message>
        <source>Creating a folder</source>
        <translation>Création d’un dossier</translation>
    </message>
    <message>
        <source>Creating the folder %@ in %@ was refused.</source>
        <translation>La création du dossier %@ dans %@ a été refusée.</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Couper</translation>
    </message>
    <message>
        <source>Damaged content</source>
        <translation>Contenu endommagé</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Date Created</source>
        <translation>Date de création</translation>
    </message>
    <message>
        <source>Date Modified</source>
        <translation>Date de modification</translation>
    </message>
    <message>
        <source>Debug (everything)</source>
        <translation>Débogage (tout)</translation>
    </message>
    <message>
        <source>Default view</source>
        <translation>Présentation par défaut</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Delete %d items immediately?</source>
        <translation>Supprimer %d éléments immédiatement ?</translation>
    </message>
    <message>
        <source>Delete %d items permanently?</source>
        <translation>Supprimer définitivement %d éléments ?</translation>
    </message>
    <message>
        <source>Delete %d partial files?</source>
        <translation>Supprimer %d fichiers partiels ?</translation>
    </message>
    <message>
        <source>Delete Permanently…</source>
        <translation>Supprimer définitivement…</translation>
    </message>
    <message>
        <source>Delete failed</source>
        <translation>Échec de la suppression</translation>
    </message>
    <message>
        <source>Delete files you no longer need on the server, or ask its administrator.</source>
        <translation>Supprimez sur le serveur les fichiers dont vous n’avez plus besoin, ou demandez à son administrateur.</translation>
    </message>
    <message>
        <source>Delete files you no longer need on this disk.</source>
        <translation>Supprimez sur ce disque les fichiers dont vous n’avez plus besoin.</translation>
    </message>
    <message>
        <source>Delete it permanently instead (File › Delete Permanently…), after making sure you no longer need it.</source>
        <translation>Supprimez-le plutôt définitivement (Fichier › Supprimer définitivement…), après vous être assuré que vous n’en avez plus besoin.</translation>
    </message>
    <message>
        <source>Delete some of your files there, or ask the administrator to raise your quota.</source>
        <translation>Supprimez-y certains de vos fichiers, ou demandez à l’administrateur d’augmenter votre quota.</translation>
    </message>
    <message>
        <source>Delete the original yourself once its disk can be written to, or keep both.</source>
        <translation>Supprimez vous-même l’original quand son disque sera accessible en écriture, ou gardez les deux.</translation>
    </message>
    <message>
        <source>Delete the partial file “%@”?</source>
        <translation>Supprimer le fichier partiel « %@ » ?</translation>
    </message>
    <message>
        <source>Delete “%@” immediately?</source>
        <translation>Supprimer « %@ » immédiatement ?</translation>
    </message>
    <message>
        <source>Delete “%@” permanently?</source>
        <translation>Supprimer définitivement « %@ » ?</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>Supprimer…</translation>
    </message>
    <message>
        <source>Deleting</source>
        <translation>Suppression</translation>
    </message>
    <message numerus="yes">
        <source>Deleting %@ items</source>
        <translation>
            <numerusform>Suppression de %@ élément</numerusform>
            <numerusform>Suppression de %@ éléments</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Deleting %@ items from “%@”</source>
        <translation>
            <numerusform>Suppression de %@ élément de « %@ »</numerusform>
            <numerusform>Suppression de %@ éléments de « %@ »</numerusform>
        </translation>
    </message>
    <message>
        <source>Deleting an item requires the right to change the folder that contains it: ask the server’s administrator, or connect with an account that has that right.</source>
        <translation>Supprimer un élément exige le droit de modifier le dossier qui le contient : demandez à l’administrateur du serveur, ou connectez-vous avec un compte qui a ce droit.</translation>
    </message>
    <message>
        <source>Deleting the original</source>
        <translation>Suppression de l’original</translation>
    </message>
    <message>
        <source>Deleting “%@”</source>
        <translation>Suppression de « %@ »</translation>
    </message>
    <message>
        <source>Deletion problems %@</source>
        <translation>Problèmes de suppression %@</translation>
    </message>
    <message>
        <source>Desktop</source>
        <translation>Bureau</translation>
    </message>
    <message>
        <source>Desktop default: %@</source>
        <translation>Par défaut sur le bureau : %@</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Destination</translation>
    </message>
    <message>
        <source>Destination disk full</source>
        <translation>Disque de destination plein</translation>
    </message>
    <message>
        <source>Destination folder not found</source>
        <translation>Dossier de destination introuvable</translation>
    </message>
    <message>
        <source>Destination: %@</source>
        <translation>Destination : %@</translation>
    </message>
    <message>
        <source>Detail level</source>
        <translation>Niveau de détail</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Détails</translation>
    </message>
    <message>
        <source>Developer</source>
        <translation>Développement</translation>
    </message>
    <message>
        <source>Diagnose Write Access…</source>
        <translation>Diagnostiquer l’accès en écriture…</translation>
    </message>
    <message>
        <source>Diagnose…</source>
        <translation>Diagnostiquer…</translation>
    </message>
    <message>
        <source>Diagnostic — %@</source>
        <translation>Diagnostic — %@</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Se déconnecter</translation>
    </message>
    <message>
        <source>Disconnected from the server: %@</source>
        <translation>Déconnecté du serveur : %@</translation>
    </message>
    <message>
        <source>Disk Usage</source>
        <translation>Utilisation du disque</translation>
    </message>
    <message>
        <source>Disk disconnected</source>
        <translation>Disque déconnecté</translation>
    </message>
    <message>
        <source>Disk full</source>
        <translation>Disque plein</translation>
    </message>
    <message>
        <source>Disk image</source>
        <translation>Image disque</translation>
    </message>
    <message>
        <source>Disk turned off</source>
        <translation>Disque éteint</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Do it another way (for example download the item, then send it again), or ask the server’s administrator.</source>
        <translation>Procédez autrement (par exemple téléchargez l’élément, puis renvoyez-le), ou demandez à l’administrateur du serveur.</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>Document</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Documents</translation>
    </message>
    <message numerus="yes">
        <source>Does again what failed (%@ items), where it was to go.</source>
        <translation>
            <numerusform>Refait ce qui a échoué (%@ élément), vers la destination prévue.</numerusform>
            <numerusform>Refait ce qui a échoué (%@ éléments), vers la destination prévue.</numerusform>
        </translation>
    </message>
    <message>
        <source>Domain:</source>
        <translation>Domaine :</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message numerus="yes">
        <source>Done with %d problem(s)</source>
        <translation>
            <numerusform>Terminé avec %d problème</numerusform>
            <numerusform>Terminé avec %d problèmes</numerusform>
        </translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Télécharger</translation>
    </message>
    <message>
        <source>Download and Retry</source>
        <translation>Télécharger et réessayer</translation>
    </message>
    <message>
        <source>Download it first with the service’s own application, while connected to the internet.</source>
        <translation>Téléchargez-le d’abord avec l’application du service, en étant connecté à Internet.</translation>
    </message>
    <message>
        <source>Downloading update… %d%%</source>
        <translation>Téléchargement de la mise à jour… %d %%</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Téléchargements</translation>
    </message>
    <message>
        <source>Dragging to other applications</source>
        <translation>Glisser vers d’autres applications</translation>
    </message>
    <message>
        <source>Dual Pane</source>
        <translation>Double panneau</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Dupliquer</translation>
    </message>
    <message>
        <source>Each action is written as one JSON line (timestamp, action, parameters, outcome, duration, error) in %@, and mirrored to the system journal (identifier vantrel.Sorvel).</source>
        <translation>Chaque action est écrite sur une ligne JSON (horodatage, action, paramètres, résultat, durée, erreur) dans %@, et recopiée dans le journal du système (identifiant vantrel.Sorvel).</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Édition</translation>
    </message>
    <message>
        <source>Edit Server</source>
        <translation>Modifier le serveur</translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation>Modifier…</translation>
    </message>
    <message>
        <source>Eject</source>
        <translation>Éjecter</translation>
    </message>
    <message>
        <source>Eject “%@”</source>
        <translation>Éjecter « %@ »</translation>
    </message>
    <message>
        <source>Ejecting…</source>
        <translation>Éjection…</translation>
    </message>
    <message>
        <source>Empty folder</source>
        <translation>Dossier vide</translation>
    </message>
    <message>
        <source>Empty or move away the folder %@ at the destination.</source>
        <translation>Videz ou déplacez le dossier %@ à la destination.</translation>
    </message>
    <message>
        <source>Enclosing Folder</source>
        <translation>Dossier parent</translation>
    </message>
    <message>
        <source>Enclosing Folders</source>
        <translation>Dossiers parents</translation>
    </message>
    <message>
        <source>Enclosing folders</source>
        <translation>Dossiers parents</translation>
    </message>
    <message>
        <source>Encrypted keys ask for their passphrase once (it can be stored in the keyring).</source>
        <translation>Les clés chiffrées demandent leur phrase secrète une fois (elle peut être conservée dans le trousseau).</translation>
    </message>
    <message>
        <source>Enter Full Screen</source>
        <translation>Passer en plein écran</translation>
    </message>
    <message>
        <source>Enter a path (~ is your home folder):</source>
        <translation>Saisissez un chemin (~ désigne votre dossier personnel) :</translation>
    </message>
    <message>
        <source>Enter the password of this account.</source>
        <translation>Saisissez le mot de passe de ce compte.</translation>
    </message>
    <message>
        <source>Enter the port as a number from 1 to 65535.</source>
        <translation>Saisissez le port sous la forme d’un nombre de 1 à 65535.</translation>
    </message>
    <message>
        <source>Enter the server’s host name.</source>
        <translation>Saisissez le nom d’hôte du serveur.</translation>
    </message>
    <message>
        <source>Enter the user name.</source>
        <translation>Saisissez le nom d’utilisateur.</translation>
    </message>
    <message>
        <source>Enter your name and password for the server “%@”.</source>
        <translation>Saisissez votre nom et votre mot de passe pour le serveur « %@ ».</translation>
    </message>
    <message>
        <source>Errors only</source>
        <translation>Erreurs seulement</translation>
    </message>
    <message>
        <source>Ethernet is connected, but this disk was connected through the Wi-Fi: copies and folder listings are slower. A connection stays on the network it was opened on.</source>
        <translation>L’Ethernet est connecté, mais ce disque a été connecté par le Wi-Fi : les copies et l’affichage des dossiers sont plus lents. Une connexion reste sur le réseau par lequel elle a été ouverte.</translation>
    </message>
    <message>
        <source>Every item arrived, but Sorvel could not delete its temporary folder %@ in %@ on the server.</source>
        <translation>Tous les éléments sont arrivés, mais Sorvel n’a pas pu supprimer son dossier temporaire %@ dans %@ sur le serveur.</translation>
    </message>
    <message>
        <source>Example: %@</source>
        <translation>Exemple : %@</translation>
    </message>
    <message>
        <source>Existing</source>
        <translation>Existant</translation>
    </message>
    <message>
        <source>Exit Full Screen</source>
        <translation>Quitter le plein écran</translation>
    </message>
    <message>
        <source>Expand</source>
        <translation>Déplier</translation>
    </message>
    <message>
        <source>Explanation</source>
        <translation>Explication</translation>
    </message>
    <message>
        <source>Explanation: %@</source>
        <translation>Explication : %@</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exporter</translation>
    </message>
    <message>
        <source>Export List…</source>
        <translation>Exporter la liste…</translation>
    </message>
    <message>
        <source>Export the List of Problems</source>
        <translation>Exporter la liste des problèmes</translation>
    </message>
    <message>
        <source>Exported: %@</source>
        <translation>Exporté : %@</translation>
    </message>
    <message>
        <source>Extension</source>
        <translation>Extension</translation>
    </message>
    <message>
        <source>External disk</source>
        <translation>Disque externe</translation>
    </message>
    <message>
        <source>Extract</source>
        <translation>Extraire</translation>
    </message>
    <message>
        <source>Extracting “%@”</source>
        <translation>Extraction de « %@ »</translation>
    </message>
    <message>
        <source>Extraction failed</source>
        <translation>Échec de l’extraction</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Échec</translation>
    </message>
    <message>
        <source>Failed: %@</source>
        <translation>Échec : %@</translation>
    </message>
    <message>
        <source>Fast archive transfer failed (%@): Sorvel sent the files one by one.</source>
        <translation>Le transfert rapide par archive a échoué (%@) : Sorvel a envoyé les fichiers un par un.</translation>
    </message>
    <message>
        <source>Fast archive transfer is not available on this server (%@): Sorvel sent the files one by one.</source>
        <translation>Le transfert rapide par archive n’est pas disponible sur ce serveur (%@) : Sorvel a envoyé les fichiers un par un.</translation>
    </message>
    <message>
        <source>Fast transfer failed on the server</source>
        <translation>Échec du transfert rapide sur le serveur</translation>
    </message>
    <message>
        <source>Favorites</source>
        <translation>Favoris</translation>
    </message>
    <message>
        <source>Fewer details</source>
        <translation>Moins de détails</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
    <message>
        <source>File System</source>
        <translation>Système de fichiers</translation>
    </message>
    <message>
        <source>File access not offered</source>
        <translation>Accès aux fichiers non proposé</translation>
    </message>
    <message>
        <source>File locking unavailable</source>
        <translation>Verrouillage de fichiers indisponible</translation>
    </message>
    <message>
        <source>File not downloaded</source>
        <translation>Fichier non téléchargé</translation>
    </message>
    <message>
        <source>File too large for this disk</source>
        <translation>Fichier trop volumineux pour ce disque</translation>
    </message>
    <message>
        <source>Files dragged out of Sorvel are copied by Sorvel, with its progress window. Apps that only accept paths need the path as well; if another app then copies by itself (no Sorvel window appears), turn this off.</source>
        <translation>Les fichiers glissés hors de Sorvel sont copiés par Sorvel, avec sa fenêtre de progression. Les apps qui n’acceptent que des chemins ont aussi besoin du chemin ; si une autre app copie alors elle-même (aucune fenêtre de Sorvel n’apparaît), désactivez ceci.</translation>
    </message>
    <message>
        <source>Files in this folder (%@)</source>
        <translation>Fichiers de ce dossier (%@)</translation>
    </message>
    <message>
        <source>Files open with the desktop&apos;s default application.</source>
        <translation>Les fichiers s’ouvrent avec l’application par défaut du bureau.</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filtrer</translation>
    </message>
    <message>
        <source>Filter Active Pane</source>
        <translation>Filtrer le panneau actif</translation>
    </message>
    <message>
        <source>Filter active</source>
        <translation>Filtre actif</translation>
    </message>
    <message>
        <source>Filtered</source>
        <translation>Filtré</translation>
    </message>
    <message>
        <source>Filter…</source>
        <translation>Filtrer…</translation>
    </message>
    <message>
        <source>Finalizing</source>
        <translation>Finalisation</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Rechercher</translation>
    </message>
    <message>
        <source>Find where it is now, then start again from there.</source>
        <translation>Retrouvez où il se trouve maintenant, puis recommencez à partir de là.</translation>
    </message>
    <message>
        <source>Find where it is now.</source>
        <translation>Retrouvez où il se trouve maintenant.</translation>
    </message>
    <message>
        <source>Finish or cancel ongoing file transfers before installing the update.</source>
        <translation>Terminez ou annulez les transferts de fichiers en cours avant d’installer la mise à jour.</translation>
    </message>
    <message>
        <source>Fix: Sorvel ejects the disk, then connects it again by its server&apos;s address, over Ethernet. Close the files open on it first.</source>
        <translation>Solution : Sorvel éjecte le disque, puis le reconnecte par l’adresse de son serveur, via l’Ethernet. Fermez d’abord les fichiers ouverts sur ce disque.</translation>
    </message>
    <message>
        <source>Fold small items</source>
        <translation>Regrouper les petits éléments</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Dossier</translation>
    </message>
    <message>
        <source>Folder inside itself</source>
        <translation>Dossier dans lui-même</translation>
    </message>
    <message>
        <source>Folder instead of a file</source>
        <translation>Dossier au lieu d’un fichier</translation>
    </message>
    <message>
        <source>Folder not empty</source>
        <translation>Dossier non vide</translation>
    </message>
    <message numerus="yes">
        <source>Folder replaced — %d items lost</source>
        <translation>
            <numerusform>Dossier remplacé — %d élément perdu</numerusform>
            <numerusform>Dossier remplacé — %d éléments perdus</numerusform>
        </translation>
    </message>
    <message>
        <source>Folder: %@</source>
        <translation>Dossier : %@</translation>
    </message>
    <message>
        <source>For compression, the server offers %@; Sorvel offers %@.</source>
        <translation>Pour la compression, le serveur propose %@ ; Sorvel propose %@.</translation>
    </message>
    <message>
        <source>For encryption, the server offers %@; Sorvel offers %@.</source>
        <translation>Pour le chiffrement, le serveur propose %@ ; Sorvel propose %@.</translation>
    </message>
    <message>
        <source>For example: %@</source>
        <translation>Par exemple : %@</translation>
    </message>
    <message>
        <source>For message authentication (MAC), the server offers %@; Sorvel offers %@.</source>
        <translation>Pour l’authentification des messages (MAC), le serveur propose %@ ; Sorvel propose %@.</translation>
    </message>
    <message>
        <source>For the host key, the server offers %@; Sorvel offers %@.</source>
        <translation>Pour la clé d’hôte, le serveur propose %@ ; Sorvel propose %@.</translation>
    </message>
    <message>
        <source>For the key exchange, the server offers %@; Sorvel offers %@.</source>
        <translation>Pour l’échange de clés, le serveur propose %@ ; Sorvel propose %@.</translation>
    </message>
    <message>
        <source>Forget</source>
        <translation>Oublier</translation>
    </message>
    <message>
        <source>Forget Server</source>
        <translation>Oublier le serveur</translation>
    </message>
    <message>
        <source>Forget “%@”?</source>
        <translation>Oublier « %@ » ?</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>Format :</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Suivant</translation>
    </message>
    <message>
        <source>Free</source>
        <translation>Libre</translation>
    </message>
    <message>
        <source>Free some space on the volume, or choose another destination.</source>
        <translation>Libérez de l’espace sur le volume, ou choisissez une autre destination.</translation>
    </message>
    <message>
        <source>Free space on the server: %@.</source>
        <translation>Espace libre sur le serveur : %@.</translation>
    </message>
    <message>
        <source>Free up space on the disk (also empty its Trash).</source>
        <translation>Libérez de l’espace sur le disque (videz aussi sa corbeille).</translation>
    </message>
    <message>
        <source>Free up space on the server (delete files you no longer need there).</source>
        <translation>Libérez de l’espace sur le serveur (supprimez-y les fichiers dont vous n’avez plus besoin).</translation>
    </message>
    <message>
        <source>Free up space on “%@” (also empty its Trash).</source>
        <translation>Libérez de l’espace sur « %@ » (videz aussi sa corbeille).</translation>
    </message>
    <message>
        <source>Free up storage in the online service, or choose a larger plan.</source>
        <translation>Libérez de l’espace dans le service en ligne, ou choisissez une offre plus grande.</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Go</source>
        <translation>Aller</translation>
    </message>
    <message>
        <source>Go to Folder</source>
        <translation>Aller au dossier</translation>
    </message>
    <message>
        <source>Go to Folder…</source>
        <translation>Aller au dossier…</translation>
    </message>
    <message>
        <source>Grant Access…</source>
        <translation>Autoriser l’accès…</translation>
    </message>
    <message>
        <source>Granted</source>
        <translation>Autorisé</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>Gris</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Vert</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Groupe</translation>
    </message>
    <message>
        <source>Group folders under 1 % of used space into one line</source>
        <translation>Regrouper sur une ligne les dossiers de moins de 1 % de l’espace utilisé</translation>
    </message>
    <message>
        <source>Groups the items smaller than a hundredth of the scan into one row.</source>
        <translation>Regroupe en une ligne les éléments plus petits qu’un centième de l’analyse.</translation>
    </message>
    <message>
        <source>Growth since %@</source>
        <translation>Croissance depuis %@</translation>
    </message>
    <message>
        <source>Hardware error</source>
        <translation>Erreur matérielle</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Hidden Space</source>
        <translation>Espace masqué</translation>
    </message>
    <message>
        <source>Hide Details</source>
        <translation>Masquer les détails</translation>
    </message>
    <message>
        <source>Hide the Items</source>
        <translation>Masquer les éléments</translation>
    </message>
    <message>
        <source>Hide the second pane</source>
        <translation>Masquer le second panneau</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Dossier personnel</translation>
    </message>
    <message>
        <source>Home folder</source>
        <translation>Dossier personnel</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Hôte</translation>
    </message>
    <message>
        <source>IdentityAgent (ssh config)</source>
        <translation>IdentityAgent (configuration ssh)</translation>
    </message>
    <message>
        <source>If it appears, check it before you delete it: Sorvel cannot tell it from an item put there since. Then copy the item again.</source>
        <translation>S’il apparaît, vérifiez-le avant de le supprimer : Sorvel ne peut pas le distinguer d’un élément placé là depuis. Copiez ensuite l’élément à nouveau.</translation>
    </message>
    <message>
        <source>If it appears, delete it, then copy the item again.</source>
        <translation>S’il apparaît, supprimez-le, puis copiez de nouveau l’élément.</translation>
    </message>
    <message>
        <source>If the operation fails, check your access rights on the server.</source>
        <translation>Si l’opération échoue, vérifiez vos droits d’accès sur le serveur.</translation>
    </message>
    <message>
        <source>If the server was reinstalled, accept its new key when connecting; otherwise ask its administrator.</source>
        <translation>Si le serveur a été réinstallé, acceptez sa nouvelle clé lors de la connexion ; sinon, demandez à son administrateur.</translation>
    </message>
    <message>
        <source>If you still need it, look for it in a backup.</source>
        <translation>Si vous en avez encore besoin, cherchez-le dans une sauvegarde.</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Images</translation>
    </message>
    <message>
        <source>Import a host from your SSH configuration</source>
        <translation>Importer un hôte de votre configuration SSH</translation>
    </message>
    <message>
        <source>In the folder %@, only the owner of an item may delete or rename it, and %@ belongs to “%@”.</source>
        <translation>Dans le dossier %@, seul le propriétaire d’un élément peut le supprimer ou le renommer, et %@ appartient à « %@ ».</translation>
    </message>
    <message>
        <source>Incoming</source>
        <translation>Entrant</translation>
    </message>
    <message>
        <source>Incompatible server</source>
        <translation>Serveur incompatible</translation>
    </message>
    <message>
        <source>Incorrect passphrase for the private key.</source>
        <translation>Phrase secrète incorrecte pour la clé privée.</translation>
    </message>
    <message>
        <source>Info (every action)</source>
        <translation>Info (chaque action)</translation>
    </message>
    <message>
        <source>Initial Folder</source>
        <translation>Dossier initial</translation>
    </message>
    <message>
        <source>Input/output error: %@</source>
        <translation>Erreur d’entrée-sortie : %@</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>Installer la mise à jour</translation>
    </message>
    <message>
        <source>Installing update and relaunching…</source>
        <translation>Installation de la mise à jour et relance…</translation>
    </message>
    <message>
        <source>Interface language</source>
        <translation>Langue de l’interface</translation>
    </message>
    <message>
        <source>Internal disk</source>
        <translation>Disque interne</translation>
    </message>
    <message>
        <source>Internal error</source>
        <translation>Erreur interne</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrompu</translation>
    </message>
    <message>
        <source>Invalid name: “%@”</source>
        <translation>Nom non valide : « %@ »</translation>
    </message>
    <message>
        <source>Invalid server address</source>
        <translation>Adresse de serveur non valide</translation>
    </message>
    <message>
        <source>Invalid update server address.</source>
        <translation>Adresse du serveur de mise à jour non valide.</translation>
    </message>
    <message>
        <source>It always stays open when an item could not be copied or deleted, with the explanation and the list to export.</source>
        <translation>Elle reste toujours ouverte quand un élément n’a pas pu être copié ou supprimé, avec l’explication et la liste à exporter.</translation>
    </message>
    <message>
        <source>It contains %@.</source>
        <translation>Il contient %@.</translation>
    </message>
    <message>
        <source>It is locked, which prevents changing, renaming or deleting it.</source>
        <translation>Il est verrouillé, ce qui empêche de le modifier, de le renommer ou de le supprimer.</translation>
    </message>
    <message>
        <source>It is marked immutable, which protects it: nobody can change it until an administrator removes the mark.</source>
        <translation>Il est marqué immuable, ce qui le protège : personne ne peut le modifier tant qu’un administrateur n’a pas retiré cette marque.</translation>
    </message>
    <message>
        <source>It is on the read-only system volume, which nobody can change, not even an administrator.</source>
        <translation>Il se trouve sur le volume système en lecture seule, que personne ne peut modifier, pas même un administrateur.</translation>
    </message>
    <message>
        <source>It says: %@.</source>
        <translation>Il indique : %@.</translation>
    </message>
    <message>
        <source>Item already exists</source>
        <translation>L’élément existe déjà</translation>
    </message>
    <message>
        <source>Item in use</source>
        <translation>Élément utilisé</translation>
    </message>
    <message>
        <source>Item locked</source>
        <translation>Élément verrouillé</translation>
    </message>
    <message>
        <source>Item may still appear on the server</source>
        <translation>L’élément peut encore apparaître sur le serveur</translation>
    </message>
    <message>
        <source>Item may still appear on the share</source>
        <translation>L’élément peut encore apparaître sur le partage</translation>
    </message>
    <message>
        <source>Item not found</source>
        <translation>Élément introuvable</translation>
    </message>
    <message>
        <source>Item not found: %@</source>
        <translation>Élément introuvable : %@</translation>
    </message>
    <message>
        <source>Items can be added to %@ but not removed or renamed.</source>
        <translation>On peut ajouter des éléments à %@, mais pas en retirer ni en renommer.</translation>
    </message>
    <message>
        <source>Items can be added to the folder %@, but not removed or renamed.</source>
        <translation>On peut ajouter des éléments au dossier %@, mais pas en retirer ni en renommer.</translation>
    </message>
    <message>
        <source>Items found:</source>
        <translation>Éléments trouvés :</translation>
    </message>
    <message>
        <source>Items remaining:</source>
        <translation>Éléments restants :</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Garder</translation>
    </message>
    <message>
        <source>Keep Both</source>
        <translation>Garder les deux</translation>
    </message>
    <message>
        <source>Keep folders on top</source>
        <translation>Garder les dossiers en tête</translation>
    </message>
    <message numerus="yes">
        <source>Keep the last %d analyses for comparison</source>
        <translation>
            <numerusform>Conserver la dernière analyse (%d) pour comparer</numerusform>
            <numerusform>Conserver les %d dernières analyses pour comparer</numerusform>
        </translation>
    </message>
    <message>
        <source>Key File</source>
        <translation>Fichier de clé</translation>
    </message>
    <message>
        <source>Key not supported</source>
        <translation>Clé non prise en charge</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Known hosts (Sorvel)</source>
        <translation>Hôtes connus (Sorvel)</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>Last opened</source>
        <translation>Dernière ouverture</translation>
    </message>
    <message>
        <source>Leave it as it is, and work on a copy in your home folder instead.</source>
        <translation>Laissez-le tel quel et travaillez plutôt sur une copie dans votre dossier personnel.</translation>
    </message>
    <message>
        <source>Leave it in place, or ask an administrator to remove the mark.</source>
        <translation>Laissez-le en place, ou demandez à un administrateur de retirer la marque.</translation>
    </message>
    <message>
        <source>Let Them Finish</source>
        <translation>Les laisser se terminer</translation>
    </message>
    <message>
        <source>Let whatever changes it finish; moving it again replaces its copy with it.</source>
        <translation>Attendez la fin de ce qui le modifie ; le déplacer à nouveau remplace sa copie par lui.</translation>
    </message>
    <message>
        <source>List</source>
        <translation>Liste</translation>
    </message>
    <message>
        <source>Local Network</source>
        <translation>Réseau local</translation>
    </message>
    <message>
        <source>Local network access refused — Allow…</source>
        <translation>Accès au réseau local refusé — Autoriser…</translation>
    </message>
    <message>
        <source>Locations</source>
        <translation>Emplacements</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Verrouillé</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Journal</translation>
    </message>
    <message>
        <source>Mac OS Extended</source>
        <translation>Mac OS étendu</translation>
    </message>
    <message>
        <source>Malformed SFTP message: %@</source>
        <translation>Message SFTP mal formé : %@</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Agrandir</translation>
    </message>
    <message>
        <source>Maximum log size: %d MB</source>
        <translation>Taille maximale du journal : %d Mo</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Fusionner</translation>
    </message>
    <message>
        <source>Merge All Windows</source>
        <translation>Fusionner toutes les fenêtres</translation>
    </message>
    <message>
        <source>Method:</source>
        <translation>Méthode :</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Réduire</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Modification</translation>
    </message>
    <message>
        <source>Modified: %@</source>
        <translation>Modifié : %@</translation>
    </message>
    <message>
        <source>More Info</source>
        <translation>Plus d’infos</translation>
    </message>
    <message>
        <source>More details</source>
        <translation>Plus de détails</translation>
    </message>
    <message>
        <source>Mount the disk with the ntfs3 driver, or delete it from a Windows PC.</source>
        <translation>Montez le disque avec le pilote ntfs3, ou supprimez l’élément depuis un PC Windows.</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Déplacer</translation>
    </message>
    <message>
        <source>Move %d items to the Trash?</source>
        <translation>Mettre %d éléments à la corbeille ?</translation>
    </message>
    <message>
        <source>Move Items Here</source>
        <translation>Déplacer les éléments ici</translation>
    </message>
    <message>
        <source>Move Tab to New Window</source>
        <translation>Déplacer l’onglet dans une nouvelle fenêtre</translation>
    </message>
    <message>
        <source>Move failed</source>
        <translation>Échec du déplacement</translation>
    </message>
    <message>
        <source>Move or rename that other item, then choose Undo again.</source>
        <translation>Déplacez ou renommez cet autre élément, puis choisissez à nouveau Annuler.</translation>
    </message>
    <message>
        <source>Move to Other Pane</source>
        <translation>Déplacer dans l’autre panneau</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>Mettre à la corbeille</translation>
    </message>
    <message>
        <source>Move “%@” to the Trash?</source>
        <translation>Mettre « %@ » à la corbeille ?</translation>
    </message>
    <message>
        <source>Moving</source>
        <translation>Déplacement</translation>
    </message>
    <message numerus="yes">
        <source>Moving %@ items again</source>
        <translation>
            <numerusform>Nouveau déplacement de %@ élément</numerusform>
            <numerusform>Nouveau déplacement de %@ éléments</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moving %@ items from “%@” to “%@”</source>
        <translation>
            <numerusform>Déplacement de %@ élément de « %@ » vers « %@ »</numerusform>
            <numerusform>Déplacement de %@ éléments de « %@ » vers « %@ »</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moving %@ items to the Trash</source>
        <translation>
            <numerusform>Mise à la corbeille de %@ élément</numerusform>
            <numerusform>Mise à la corbeille de %@ éléments</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moving %@ items to “%@”</source>
        <translation>
            <numerusform>Déplacement de %@ élément vers « %@ »</numerusform>
            <numerusform>Déplacement de %@ éléments vers « %@ »</numerusform>
        </translation>
    </message>
    <message>
        <source>Moving to the Trash</source>
        <translation>Mise à la corbeille</translation>
    </message>
    <message>
        <source>Moving “%@” to the Trash</source>
        <translation>Mise à la corbeille de « %@ »</translation>
    </message>
    <message>
        <source>Moving “%@” to “%@”</source>
        <translation>Déplacement de « %@ » vers « %@ »</translation>
    </message>
    <message>
        <source>My server</source>
        <translation>Mon serveur</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Name &amp; Extension</source>
        <translation>Nom et extension</translation>
    </message>
    <message>
        <source>Name not allowed on this disk</source>
        <translation>Nom interdit sur ce disque</translation>
    </message>
    <message>
        <source>Name too long</source>
        <translation>Nom trop long</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>Needs administrator: only root can clear this attribute (chattr).</source>
        <translation>Administrateur requis : seul root peut retirer cet attribut (chattr).</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Réseau</translation>
    </message>
    <message>
        <source>Network volume (%@)</source>
        <translation>Volume réseau (%@)</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Jamais</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Nouveau dossier</translation>
    </message>
    <message>
        <source>New Tab</source>
        <translation>Nouvel onglet</translation>
    </message>
    <message>
        <source>New Window</source>
        <translation>Nouvelle fenêtre</translation>
    </message>
    <message>
        <source>New item kept on the server</source>
        <translation>Nouvel élément conservé sur le serveur</translation>
    </message>
    <message>
        <source>Newer</source>
        <translation>Plus récent</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Suivant</translation>
    </message>
    <message>
        <source>No SSH agent socket found.</source>
        <translation>Aucun socket d’agent SSH trouvé.</translation>
    </message>
    <message>
        <source>No Trash on this disk</source>
        <translation>Pas de corbeille sur ce disque</translation>
    </message>
    <message>
        <source>No access to this folder</source>
        <translation>Pas d’accès à ce dossier</translation>
    </message>
    <message>
        <source>No algorithm in common with the server for %@.</source>
        <translation>Aucun algorithme en commun avec le serveur pour %@.</translation>
    </message>
    <message>
        <source>No application can open “%@”.</source>
        <translation>Aucune application ne peut ouvrir « %@ ».</translation>
    </message>
    <message>
        <source>No application of yours has this item open. System processes owned by other users cannot be inspected without administrator rights.</source>
        <translation>Aucune de vos applications n’a ouvert cet élément. Les processus système d’autres utilisateurs ne peuvent pas être examinés sans droits d’administrateur.</translation>
    </message>
    <message>
        <source>No download source recorded.</source>
        <translation>Aucune source de téléchargement enregistrée.</translation>
    </message>
    <message>
        <source>No enclosing folder</source>
        <translation>Aucun dossier parent</translation>
    </message>
    <message>
        <source>No file provider is available for “%@”.</source>
        <translation>Aucun fournisseur de fichiers n’est disponible pour « %@ ».</translation>
    </message>
    <message>
        <source>No longer in the Trash</source>
        <translation>N’est plus dans la corbeille</translation>
    </message>
    <message>
        <source>No matching items</source>
        <translation>Aucun élément correspondant</translation>
    </message>
    <message>
        <source>No obstacle found: Sorvel should be able to %@ %@.</source>
        <translation>Aucun obstacle trouvé : Sorvel devrait pouvoir %@ %@.</translation>
    </message>
    <message>
        <source>No operation in progress</source>
        <translation>Aucune opération en cours</translation>
    </message>
    <message>
        <source>No operations</source>
        <translation>Aucune opération</translation>
    </message>
    <message>
        <source>No room for more files</source>
        <translation>Plus de place pour de nouveaux fichiers</translation>
    </message>
    <message>
        <source>No such file or folder: %@</source>
        <translation>Fichier ou dossier introuvable : %@</translation>
    </message>
    <message>
        <source>No terminal to run it in</source>
        <translation>Aucun terminal pour l’exécuter</translation>
    </message>
    <message>
        <source>No transfers</source>
        <translation>Aucun transfert</translation>
    </message>
    <message>
        <source>No trusted server yet.</source>
        <translation>Aucun serveur approuvé pour l’instant.</translation>
    </message>
    <message>
        <source>No update address is configured in this build.</source>
        <translation>Aucune adresse de mise à jour n’est configurée dans cette version du programme.</translation>
    </message>
    <message>
        <source>Nobody can open the folder %@: its permissions are %@.</source>
        <translation>Personne ne peut ouvrir le dossier %@ : ses autorisations sont %@.</translation>
    </message>
    <message>
        <source>Nobody can read %@: its permissions are %@.</source>
        <translation>Personne ne peut lire %@ : ses autorisations sont %@.</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Aucune</translation>
    </message>
    <message>
        <source>Not Now</source>
        <translation>Plus tard</translation>
    </message>
    <message>
        <source>Not a folder</source>
        <translation>Pas un dossier</translation>
    </message>
    <message>
        <source>Not a folder: %@</source>
        <translation>Pas un dossier : %@</translation>
    </message>
    <message>
        <source>Not asked yet</source>
        <translation>Pas encore demandé</translation>
    </message>
    <message>
        <source>Not connected to the server</source>
        <translation>Pas de connexion au serveur</translation>
    </message>
    <message>
        <source>Not enough free space to download the update (%@ needed, %@ free).</source>
        <translation>Pas assez d’espace libre pour télécharger la mise à jour (%@ nécessaires, %@ libres).</translation>
    </message>
    <message>
        <source>Not granted</source>
        <translation>Non autorisé</translation>
    </message>
    <message>
        <source>Not on the same disk</source>
        <translation>Pas sur le même disque</translation>
    </message>
    <message>
        <source>Not supported by the destination</source>
        <translation>Non pris en charge par la destination</translation>
    </message>
    <message>
        <source>Not supported by the server</source>
        <translation>Non pris en charge par le serveur</translation>
    </message>
    <message>
        <source>Not supported by this disk</source>
        <translation>Non pris en charge par ce disque</translation>
    </message>
    <message>
        <source>Nothing Scanned Yet</source>
        <translation>Rien n’a encore été analysé</translation>
    </message>
    <message>
        <source>Nothing grew since the previous scan.</source>
        <translation>Rien n’a grossi depuis l’analyse précédente.</translation>
    </message>
    <message>
        <source>Nothing prevents Sorvel from trying to %@ %@, but: %@</source>
        <translation>Rien n’empêche Sorvel d’essayer de %@ %@, mais : %@</translation>
    </message>
    <message>
        <source>Nothing to do</source>
        <translation>Rien à faire</translation>
    </message>
    <message>
        <source>Nothing to do if it was removed on purpose; otherwise find where it is now.</source>
        <translation>Rien à faire s’il a été retiré volontairement ; sinon, retrouvez où il se trouve maintenant.</translation>
    </message>
    <message>
        <source>Nothing to do if you don’t need it.</source>
        <translation>Rien à faire si vous n’en avez pas besoin.</translation>
    </message>
    <message>
        <source>Nothing to do if you don’t need it; otherwise use a Linux-formatted disk (such as ext4).</source>
        <translation>Rien à faire si vous n’en avez pas besoin ; sinon, utilisez un disque formaté pour Linux (ext4 par exemple).</translation>
    </message>
    <message>
        <source>Nothing to do if you don’t need them; otherwise ask the server’s administrator.</source>
        <translation>Rien à faire si vous n’en avez pas besoin ; sinon, demandez à l’administrateur du serveur.</translation>
    </message>
    <message>
        <source>Nothing to redo for “%@”</source>
        <translation>Rien à rétablir pour « %@ »</translation>
    </message>
    <message>
        <source>Nothing to undo for “%@”</source>
        <translation>Rien à annuler pour « %@ »</translation>
    </message>
    <message>
        <source>Nothing was deleted</source>
        <translation>Rien n’a été supprimé</translation>
    </message>
    <message>
        <source>Nothing was deleted yet in “%@”. Once the server answers, Sorvel deletes only what is still the partial file it offered.</source>
        <translation>Rien n’a encore été supprimé dans « %@ ». Quand le serveur répondra, Sorvel ne supprimera que ce qui est encore le fichier partiel proposé.</translation>
    </message>
    <message>
        <source>Nothing was moved to the Trash</source>
        <translation>Rien n’a été mis à la corbeille</translation>
    </message>
    <message>
        <source>Nothing will be overwritten.</source>
        <translation>Rien ne sera écrasé.</translation>
    </message>
    <message>
        <source>Notices</source>
        <translation>Avis</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>On the server, %@ belongs to “%@” (permissions %@).</source>
        <translation>Sur le serveur, %@ appartient à « %@ » (autorisations %@).</translation>
    </message>
    <message>
        <source>On this volume Sorvel cannot be swapped for the new version in one step: if the installation is interrupted, Sorvel may be left at %@.</source>
        <translation>Sur ce volume, Sorvel ne peut pas être remplacé par la nouvelle version en une seule étape : si l’installation est interrompue, Sorvel peut rester dans %@.</translation>
    </message>
    <message>
        <source>Online storage full</source>
        <translation>Stockage en ligne plein</translation>
    </message>
    <message>
        <source>Online storage unavailable</source>
        <translation>Stockage en ligne indisponible</translation>
    </message>
    <message>
        <source>Only the owner can delete or rename items in this folder.</source>
        <translation>Seul le propriétaire peut supprimer ou renommer des éléments dans ce dossier.</translation>
    </message>
    <message>
        <source>Only user “%@” and members of group “%@” can open the folder %@ (permissions %@); you are “%@”.</source>
        <translation>Seuls l’utilisateur « %@ » et les membres du groupe « %@ » peuvent ouvrir le dossier %@ (autorisations %@) ; vous êtes « %@ ».</translation>
    </message>
    <message>
        <source>Only user “%@” and members of group “%@” can read %@ (permissions %@); you are “%@”.</source>
        <translation>Seuls l’utilisateur « %@ » et les membres du groupe « %@ » peuvent lire %@ (autorisations %@) ; vous êtes « %@ ».</translation>
    </message>
    <message>
        <source>Only user “%@” can open the folder %@ (permissions %@); you are “%@”.</source>
        <translation>Seul l’utilisateur « %@ » peut ouvrir le dossier %@ (autorisations %@) ; vous êtes « %@ ».</translation>
    </message>
    <message>
        <source>Only user “%@” can read %@ (permissions %@); you are “%@”.</source>
        <translation>Seul l’utilisateur « %@ » peut lire %@ (autorisations %@) ; vous êtes « %@ ».</translation>
    </message>
    <message>
        <source>Only what the upload wrote before it stopped is deleted from the server. This cannot be undone.</source>
        <translation>Seul ce que l’envoi a écrit avant de s’arrêter est effacé du serveur. Cette action est irréversible.</translation>
    </message>
    <message>
        <source>Only what the upload wrote before it stopped is deleted from the server; the original stays where it was. This cannot be undone.</source>
        <translation>Seul ce que l’envoi a écrit avant de s’arrêter est effacé du serveur ; l’original reste où il était. Cette action est irréversible.</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>Open Log Folder</source>
        <translation>Ouvrir le dossier des journaux</translation>
    </message>
    <message>
        <source>Open Privacy Settings</source>
        <translation>Ouvrir les réglages de confidentialité</translation>
    </message>
    <message>
        <source>Open Snapshots Folder</source>
        <translation>Ouvrir le dossier des instantanés</translation>
    </message>
    <message>
        <source>Open Storage Settings</source>
        <translation>Ouvrir les réglages de stockage</translation>
    </message>
    <message>
        <source>Open With</source>
        <translation>Ouvrir avec</translation>
    </message>
    <message>
        <source>Open With Other Application…</source>
        <translation>Ouvrir avec une autre application…</translation>
    </message>
    <message>
        <source>Open in Log Viewer</source>
        <translation>Ouvrir dans l’observateur de journaux</translation>
    </message>
    <message>
        <source>Open in New Tab</source>
        <translation>Ouvrir dans un nouvel onglet</translation>
    </message>
    <message>
        <source>Open in Other Pane</source>
        <translation>Ouvrir dans l’autre panneau</translation>
    </message>
    <message>
        <source>Open in Pane</source>
        <translation>Ouvrir dans le panneau</translation>
    </message>
    <message>
        <source>Open it with an archive manager or another application that supports this format.</source>
        <translation>Ouvrez-le avec un gestionnaire d’archives ou une autre application qui prend ce format en charge.</translation>
    </message>
    <message>
        <source>Open it with another application (Open With › Other…), or install a terminal.</source>
        <translation>Ouvrez-le avec une autre application (Ouvrir avec › Autre…), ou installez un terminal.</translation>
    </message>
    <message>
        <source>Open the Disk Utility</source>
        <translation>Ouvrir l’utilitaire de disques</translation>
    </message>
    <message>
        <source>Open the Transfers window when a copy or a deletion takes more than a moment</source>
        <translation>Ouvrir la fenêtre Transferts quand une copie ou une suppression dure plus d’un instant</translation>
    </message>
    <message>
        <source>Open the folder once connected: Restore gives a kept item back under its own name, or beside it where that name is taken.</source>
        <translation>Ouvrez le dossier une fois connecté : Restaurer rend un élément conservé sous son propre nom, ou à côté si ce nom est pris.</translation>
    </message>
    <message>
        <source>Open the folder once connected: a kept item is offered there.</source>
        <translation>Ouvrez le dossier une fois connecté : un élément conservé y est proposé.</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Opération</translation>
    </message>
    <message>
        <source>Operation: %@</source>
        <translation>Opération : %@</translation>
    </message>
    <message>
        <source>Operations</source>
        <translation>Opérations</translation>
    </message>
    <message>
        <source>Orange</source>
        <translation>Orange</translation>
    </message>
    <message>
        <source>Origin</source>
        <translation>Provenance</translation>
    </message>
    <message>
        <source>Origin of “%@”</source>
        <translation>Provenance de « %@ »</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Original changed during the move</source>
        <translation>Original modifié pendant le déplacement</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Autres</translation>
    </message>
    <message>
        <source>Other Volumes</source>
        <translation>Autres volumes</translation>
    </message>
    <message>
        <source>Other…</source>
        <translation>Autre…</translation>
    </message>
    <message>
        <source>Overwritten</source>
        <translation>Écrasé</translation>
    </message>
    <message>
        <source>Overwritten — the existing file is newer</source>
        <translation>Écrasé — le fichier existant est plus récent</translation>
    </message>
    <message>
        <source>Owner</source>
        <translation>Propriétaire</translation>
    </message>
    <message>
        <source>Package</source>
        <translation>Paquet</translation>
    </message>
    <message>
        <source>Partial copy</source>
        <translation>Copie partielle</translation>
    </message>
    <message>
        <source>Passphrase for key “%@”</source>
        <translation>Phrase secrète de la clé « %@ »</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>Password for %@</source>
        <translation>Mot de passe pour %@</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe :</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Coller</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Chemin</translation>
    </message>
    <message>
        <source>Path on the server:</source>
        <translation>Chemin sur le serveur :</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Pause All</source>
        <translation>Tout mettre en pause</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>En pause</translation>
    </message>
    <message>
        <source>Paused — %d%% complete</source>
        <translation>En pause — %d %% terminé</translation>
    </message>
    <message>
        <source>Permission denied on the server: %@</source>
        <translation>Autorisation refusée sur le serveur : %@</translation>
    </message>
    <message>
        <source>Permission denied: %@</source>
        <translation>Autorisation refusée : %@</translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation>Autorisations</translation>
    </message>
    <message>
        <source>Permissions are enforced by the server and may differ from what is shown here.</source>
        <translation>Les autorisations sont appliquées par le serveur et peuvent différer de ce qui est affiché ici.</translation>
    </message>
    <message>
        <source>Permissions of %@: %@ (owner %@, group %@); you are %@.</source>
        <translation>Autorisations de %@ : %@ (propriétaire %@, groupe %@) ; vous êtes %@.</translation>
    </message>
    <message>
        <source>Place taken</source>
        <translation>Emplacement occupé</translation>
    </message>
    <message>
        <source>Planning</source>
        <translation>Planification</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Preparing…</source>
        <translation>Préparation…</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Aperçu</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Private Key</source>
        <translation>Clé privée</translation>
    </message>
    <message>
        <source>Problem</source>
        <translation>Problème</translation>
    </message>
    <message>
        <source>Processes using this item</source>
        <translation>Processus utilisant cet élément</translation>
    </message>
    <message>
        <source>Progress window</source>
        <translation>Fenêtre de progression</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Propriétés</translation>
    </message>
    <message>
        <source>Protected by privacy rules</source>
        <translation>Protégé par les règles de confidentialité</translation>
    </message>
    <message>
        <source>Protected by the system</source>
        <translation>Protégé par le système</translation>
    </message>
    <message>
        <source>Purple</source>
        <translation>Violet</translation>
    </message>
    <message>
        <source>Quarantine</source>
        <translation>Quarantaine</translation>
    </message>
    <message>
        <source>Quarantined by %@</source>
        <translation>Mis en quarantaine par %@</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Quit Anyway</source>
        <translation>Quitter quand même</translation>
    </message>
    <message>
        <source>Quit Application</source>
        <translation>Quitter l’application</translation>
    </message>
    <message>
        <source>Quit Sorvel</source>
        <translation>Quitter Sorvel</translation>
    </message>
    <message>
        <source>Quit the applications you don’t need.</source>
        <translation>Quittez les applications dont vous n’avez pas besoin.</translation>
    </message>
    <message>
        <source>Quit “%@”</source>
        <translation>Quitter « %@ »</translation>
    </message>
    <message>
        <source>Quit “%@” and Retry</source>
        <translation>Quitter « %@ » et réessayer</translation>
    </message>
    <message>
        <source>Quit “%@”?</source>
        <translation>Quitter « %@ » ?</translation>
    </message>
    <message>
        <source>Quitting now stops them; what has already been copied, moved or deleted stays that way.</source>
        <translation>Quitter maintenant les arrête ; ce qui a déjà été copié, déplacé ou supprimé le reste.</translation>
    </message>
    <message>
        <source>Quota exceeded</source>
        <translation>Quota dépassé</translation>
    </message>
    <message>
        <source>Read-only disk</source>
        <translation>Disque en lecture seule</translation>
    </message>
    <message>
        <source>Reading %@ was refused.</source>
        <translation>La lecture de %@ a été refusée.</translation>
    </message>
    <message>
        <source>Reading the destination folder</source>
        <translation>Lecture du dossier de destination</translation>
    </message>
    <message>
        <source>Reading the folder</source>
        <translation>Lecture du dossier</translation>
    </message>
    <message>
        <source>Reading the source</source>
        <translation>Lecture de la source</translation>
    </message>
    <message>
        <source>Reading the source folder</source>
        <translation>Lecture du dossier source</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>Se reconnecter</translation>
    </message>
    <message>
        <source>Reconnect over Ethernet</source>
        <translation>Reconnecter via l’Ethernet</translation>
    </message>
    <message>
        <source>Reconnect the disk.</source>
        <translation>Reconnectez le disque.</translation>
    </message>
    <message>
        <source>Reconnect to the server.</source>
        <translation>Reconnectez-vous au serveur.</translation>
    </message>
    <message>
        <source>Reconnect to the share (for example from the sidebar).</source>
        <translation>Reconnectez-vous au partage (par exemple depuis la barre latérale).</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rouge</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Rétablir</translation>
    </message>
    <message>
        <source>Redo %@</source>
        <translation>Rétablir %@</translation>
    </message>
    <message>
        <source>Reformat the disk as exFAT with the desktop’s disk utility (this erases it), or split the file.</source>
        <translation>Reformatez le disque en exFAT avec l’utilitaire de disques du bureau (cela l’efface), ou découpez le fichier.</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>Remember in keyring</source>
        <translation>Mémoriser dans le trousseau</translation>
    </message>
    <message>
        <source>Remember until Sorvel quits (no keyring is running)</source>
        <translation>Mémoriser jusqu’à la fermeture de Sorvel (aucun trousseau n’est actif)</translation>
    </message>
    <message>
        <source>Remote</source>
        <translation>Distant</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Remove %d left-over items?</source>
        <translation>Supprimer %d éléments restants ?</translation>
    </message>
    <message>
        <source>Remove All Tags</source>
        <translation>Retirer tous les tags</translation>
    </message>
    <message>
        <source>Remove Quarantine</source>
        <translation>Retirer la quarantaine</translation>
    </message>
    <message>
        <source>Remove Tag</source>
        <translation>Retirer le tag</translation>
    </message>
    <message>
        <source>Remove Tags</source>
        <translation>Retirer les tags</translation>
    </message>
    <message>
        <source>Remove from Sidebar</source>
        <translation>Retirer de la barre latérale</translation>
    </message>
    <message>
        <source>Remove from the list</source>
        <translation>Retirer de la liste</translation>
    </message>
    <message>
        <source>Remove items you no longer need from the volume, or choose another destination.</source>
        <translation>Retirez du volume les éléments dont vous n’avez plus besoin, ou choisissez une autre destination.</translation>
    </message>
    <message>
        <source>Remove that rule with setfacl, or ask the owner.</source>
        <translation>Supprimez cette règle avec setfacl, ou demandez au propriétaire.</translation>
    </message>
    <message>
        <source>Remove “%@”?</source>
        <translation>Supprimer « %@ » ?</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Renommer</translation>
    </message>
    <message>
        <source>Rename %d Items</source>
        <translation>Renommer %d éléments</translation>
    </message>
    <message>
        <source>Rename %d Items…</source>
        <translation>Renommer %d éléments…</translation>
    </message>
    <message>
        <source>Rename it with simpler characters, or copy it to a Linux-formatted disk (such as ext4).</source>
        <translation>Renommez-le avec des caractères plus simples, ou copiez-le sur un disque formaté pour Linux (ext4 par exemple).</translation>
    </message>
    <message>
        <source>Rename it with simpler characters.</source>
        <translation>Renommez-le avec des caractères plus simples.</translation>
    </message>
    <message>
        <source>Rename it without the characters %@.</source>
        <translation>Renommez-le sans les caractères %@.</translation>
    </message>
    <message>
        <source>Rename it without the final space or period.</source>
        <translation>Renommez-le sans l’espace ou le point final.</translation>
    </message>
    <message>
        <source>Rename one of them, or start again and choose Replace or Keep Both.</source>
        <translation>Renommez l’un des deux, ou recommencez et choisissez Remplacer ou Garder les deux.</translation>
    </message>
    <message>
        <source>Rename or move the item in the way.</source>
        <translation>Renommez ou déplacez l’élément qui gêne.</translation>
    </message>
    <message>
        <source>Rename the folders containing it with shorter names.</source>
        <translation>Donnez des noms plus courts aux dossiers qui le contiennent.</translation>
    </message>
    <message>
        <source>Renames interrupted when the program ended were put right as far as the journal could be read. It was kept as “%@”.</source>
        <translation>Les renommages interrompus à la fermeture du programme ont été rétablis autant que le journal a pu être lu. Il a été conservé sous le nom « %@ ».</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Renommer…</translation>
    </message>
    <message>
        <source>Renaming</source>
        <translation>Renommage</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Remplacer</translation>
    </message>
    <message>
        <source>Replace Key and Connect</source>
        <translation>Remplacer la clé et se connecter</translation>
    </message>
    <message>
        <source>Replace Text</source>
        <translation>Remplacer du texte</translation>
    </message>
    <message>
        <source>Replace with</source>
        <translation>Remplacer par</translation>
    </message>
    <message>
        <source>Replaced item kept</source>
        <translation>Élément remplacé conservé</translation>
    </message>
    <message>
        <source>Replaced item kept on the server</source>
        <translation>Élément remplacé conservé sur le serveur</translation>
    </message>
    <message>
        <source>Replaced items are moved to the Trash when possible.</source>
        <translation>Les éléments remplacés sont mis à la corbeille si possible.</translation>
    </message>
    <message>
        <source>Replacing the existing item</source>
        <translation>Remplacement de l’élément existant</translation>
    </message>
    <message>
        <source>Requests in flight: %d</source>
        <translation>Requêtes simultanées : %d</translation>
    </message>
    <message>
        <source>Rescan</source>
        <translation>Réanalyser</translation>
    </message>
    <message>
        <source>Restart Now</source>
        <translation>Redémarrer maintenant</translation>
    </message>
    <message>
        <source>Restart Sorvel to apply the language.</source>
        <translation>Redémarrez Sorvel pour appliquer la langue.</translation>
    </message>
    <message>
        <source>Restart the computer to release temporary space.</source>
        <translation>Redémarrez l’ordinateur pour libérer l’espace temporaire.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restaurer</translation>
    </message>
    <message>
        <source>Restored item</source>
        <translation>Élément restauré</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reprendre</translation>
    </message>
    <message>
        <source>Resume All</source>
        <translation>Tout reprendre</translation>
    </message>
    <message>
        <source>Retried</source>
        <translation>Réessayé</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Retry Failed Items</source>
        <translation>Réessayer les éléments en échec</translation>
    </message>
    <message>
        <source>Run Again</source>
        <translation>Relancer</translation>
    </message>
    <message>
        <source>Running and recent operations</source>
        <translation>Opérations en cours et récentes</translation>
    </message>
    <message>
        <source>SFTP error on “%@”: %@</source>
        <translation>Erreur SFTP sur « %@ » : %@</translation>
    </message>
    <message>
        <source>SFTP error: %@</source>
        <translation>Erreur SFTP : %@</translation>
    </message>
    <message>
        <source>SSH Agent</source>
        <translation>Agent SSH</translation>
    </message>
    <message>
        <source>SSH Servers</source>
        <translation>Serveurs SSH</translation>
    </message>
    <message>
        <source>SSH agent unavailable</source>
        <translation>Agent SSH indisponible</translation>
    </message>
    <message>
        <source>SSH protocol error: %@</source>
        <translation>Erreur du protocole SSH : %@</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Save your work and quit the application first.</source>
        <translation>Enregistrez votre travail et quittez d’abord l’application.</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Analyser</translation>
    </message>
    <message>
        <source>Scan progress</source>
        <translation>Progression de l’analyse</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Rechercher</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Tout sélectionner</translation>
    </message>
    <message>
        <source>Select the items again.</source>
        <translation>Sélectionnez à nouveau les éléments.</translation>
    </message>
    <message>
        <source>Send the items again: Sorvel will send them one by one. If it keeps failing, check the free space on the server.</source>
        <translation>Renvoyez les éléments : Sorvel les enverra un par un. Si l’échec persiste, vérifiez l’espace libre sur le serveur.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Serveur</translation>
    </message>
    <message>
        <source>Server address (smb://, nfs://, afp://, ftp://, https:// for WebDAV):</source>
        <translation>Adresse du serveur (smb://, nfs://, afp://, ftp://, https:// pour WebDAV) :</translation>
    </message>
    <message>
        <source>Server disk full</source>
        <translation>Disque du serveur plein</translation>
    </message>
    <message>
        <source>Server disk unavailable</source>
        <translation>Disque du serveur indisponible</translation>
    </message>
    <message>
        <source>Server error: %@</source>
        <translation>Erreur du serveur : %@</translation>
    </message>
    <message>
        <source>Server identity not trusted</source>
        <translation>Identité du serveur non fiable</translation>
    </message>
    <message>
        <source>Server not connected</source>
        <translation>Serveur non connecté</translation>
    </message>
    <message>
        <source>Server not found</source>
        <translation>Serveur introuvable</translation>
    </message>
    <message>
        <source>Server operation</source>
        <translation>Opération sur le serveur</translation>
    </message>
    <message>
        <source>Server unreachable</source>
        <translation>Serveur injoignable</translation>
    </message>
    <message>
        <source>Session refused</source>
        <translation>Session refusée</translation>
    </message>
    <message>
        <source>Setting attributes</source>
        <translation>Application des attributs</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Réglages</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Réglages…</translation>
    </message>
    <message>
        <source>Several items would be named “%@”.</source>
        <translation>Plusieurs éléments seraient nommés « %@ ».</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Part</translation>
    </message>
    <message>
        <source>Share disconnected</source>
        <translation>Partage déconnecté</translation>
    </message>
    <message>
        <source>Sharing &amp; Permissions</source>
        <translation>Partage et autorisations</translation>
    </message>
    <message>
        <source>Shorten the name, or the names of the folders containing it.</source>
        <translation>Raccourcissez le nom, ou ceux des dossiers qui le contiennent.</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Afficher</translation>
    </message>
    <message>
        <source>Show Details…</source>
        <translation>Afficher les détails…</translation>
    </message>
    <message>
        <source>Show Filename Extensions</source>
        <translation>Afficher les extensions des noms de fichiers</translation>
    </message>
    <message>
        <source>Show Hidden Files</source>
        <translation>Afficher les fichiers cachés</translation>
    </message>
    <message>
        <source>Show Next Tab</source>
        <translation>Afficher l’onglet suivant</translation>
    </message>
    <message>
        <source>Show Origin…</source>
        <translation>Afficher la provenance…</translation>
    </message>
    <message>
        <source>Show Previous Tab</source>
        <translation>Afficher l’onglet précédent</translation>
    </message>
    <message>
        <source>Show What Takes Up Space</source>
        <translation>Afficher ce qui occupe l’espace</translation>
    </message>
    <message>
        <source>Show all filename extensions</source>
        <translation>Afficher toutes les extensions de nom de fichier</translation>
    </message>
    <message>
        <source>Show hidden files in new panes</source>
        <translation>Afficher les fichiers masqués dans les nouveaux panneaux</translation>
    </message>
    <message>
        <source>Show hidden path components</source>
        <translation>Afficher les éléments masqués du chemin</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Afficher dans le gestionnaire de fichiers</translation>
    </message>
    <message>
        <source>Show only items tagged “%@” in the active pane</source>
        <translation>N’afficher que les éléments étiquetés « %@ » dans le panneau actif</translation>
    </message>
    <message>
        <source>Show or hide the sidebar</source>
        <translation>Afficher ou masquer la barre latérale</translation>
    </message>
    <message numerus="yes">
        <source>Show the %@ Items</source>
        <translation>
            <numerusform>Afficher %@ élément</numerusform>
            <numerusform>Afficher les %@ éléments</numerusform>
        </translation>
    </message>
    <message>
        <source>Show the Transfers window</source>
        <translation>Afficher la fenêtre des transferts</translation>
    </message>
    <message>
        <source>Show the second pane</source>
        <translation>Afficher le second panneau</translation>
    </message>
    <message>
        <source>Show the “Origin” column (download source and quarantine)</source>
        <translation>Afficher la colonne « Provenance » (source du téléchargement et quarantaine)</translation>
    </message>
    <message>
        <source>Showing the folder</source>
        <translation>Affichage du dossier</translation>
    </message>
    <message>
        <source>Sidebar</source>
        <translation>Barre latérale</translation>
    </message>
    <message>
        <source>Sign-in needed</source>
        <translation>Connexion requise</translation>
    </message>
    <message>
        <source>Sign-in refused</source>
        <translation>Connexion refusée</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Ignorer</translation>
    </message>
    <message>
        <source>Skip This File</source>
        <translation>Ignorer ce fichier</translation>
    </message>
    <message>
        <source>Skip This Item</source>
        <translation>Ignorer cet élément</translation>
    </message>
    <message>
        <source>Skipped “%@” (already exists).</source>
        <translation>« %@ » ignoré (existe déjà).</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>Mise à jour du logiciel</translation>
    </message>
    <message>
        <source>Solution: %@</source>
        <translation>Solution : %@</translation>
    </message>
    <message>
        <source>Some information not kept</source>
        <translation>Informations en partie perdues</translation>
    </message>
    <message>
        <source>Some protected folders were left out of this scan (%@ unreadable).</source>
        <translation>Certains dossiers protégés ont été laissés hors de cette analyse (%@ illisibles).</translation>
    </message>
    <message>
        <source>Someone could be intercepting the connection (man-in-the-middle attack), or the server was reinstalled.

New fingerprint:
%@
Previous:
%@</source>
        <translation>Quelqu’un pourrait intercepter la connexion (attaque de l’homme du milieu), ou le serveur a été réinstallé.

Nouvelle empreinte :
%@
Précédentes :
%@</translation>
    </message>
    <message>
        <source>Something prevented the work on %@ %@.</source>
        <translation>Un problème a empêché le traitement de %@ %@.</translation>
    </message>
    <message>
        <source>Sort by %@</source>
        <translation>Trier par %@</translation>
    </message>
    <message>
        <source>Sorvel %@ is available — you have %@.</source>
        <translation>Sorvel %@ est disponible — vous avez la version %@.</translation>
    </message>
    <message>
        <source>Sorvel %@ is currently the newest version available.</source>
        <translation>Sorvel %@ est actuellement la version la plus récente.</translation>
    </message>
    <message>
        <source>Sorvel cannot %@ %@. Main reason: %@ Other obstacles are listed above.</source>
        <translation>Sorvel ne peut pas %@ %@. Raison principale : %@ Les autres obstacles sont indiqués ci-dessus.</translation>
    </message>
    <message>
        <source>Sorvel cannot %@ %@. Reason: %@</source>
        <translation>Sorvel ne peut pas %@ %@. Raison : %@</translation>
    </message>
    <message>
        <source>Sorvel cannot reach the SSH agent (for example 1Password) that holds the keys for this server.</source>
        <translation>Sorvel ne parvient pas à joindre l’agent SSH (1Password par exemple) qui détient les clés de ce serveur.</translation>
    </message>
    <message>
        <source>Sorvel cannot read the private key chosen for this server: its format is not supported.</source>
        <translation>Sorvel ne peut pas lire la clé privée choisie pour ce serveur : son format n’est pas pris en charge.</translation>
    </message>
    <message>
        <source>Sorvel could not apply the choice made for %@, which already exists at the destination.</source>
        <translation>Sorvel n’a pas pu appliquer le choix fait pour %@, qui existe déjà à la destination.</translation>
    </message>
    <message>
        <source>Sorvel could not be started.</source>
        <translation>Sorvel n’a pas pu être lancé.</translation>
    </message>
    <message>
        <source>Sorvel could not find the address of this disk&apos;s server. Eject it, then connect to it again with its address (Connect to Network Server… in the sidebar).</source>
        <translation>Sorvel n’a pas trouvé l’adresse du serveur de ce disque. Éjectez-le, puis reconnectez-vous-y avec son adresse (Se connecter à un serveur réseau… dans la barre latérale).</translation>
    </message>
    <message>
        <source>Sorvel could not read the contents of the destination folder %@.</source>
        <translation>Sorvel n’a pas pu lire le contenu du dossier de destination %@.</translation>
    </message>
    <message>
        <source>Sorvel has never connected to this server. Check that its key fingerprint is the expected one before trusting it.

%@ key fingerprint:
%@</source>
        <translation>Sorvel ne s’est jamais connecté à ce serveur. Vérifiez que l’empreinte de sa clé est celle attendue avant de lui faire confiance.

Empreinte de la clé %@ :
%@</translation>
    </message>
    <message>
        <source>Sorvel has not been given access to %@, so it cannot read %@.</source>
        <translation>Sorvel n’a pas reçu l’accès à %@ ; il ne peut donc pas lire %@.</translation>
    </message>
    <message>
        <source>Sorvel has not been given access to %@.</source>
        <translation>Sorvel n’a pas reçu l’accès à %@.</translation>
    </message>
    <message>
        <source>Sorvel hit an internal problem about %@ %@.</source>
        <translation>Sorvel a rencontré un problème interne concernant %@ %@.</translation>
    </message>
    <message>
        <source>Sorvel is no longer connected to %@.</source>
        <translation>Sorvel n’est plus connecté à %@.</translation>
    </message>
    <message>
        <source>Sorvel is not allowed to open the folder %@.</source>
        <translation>Sorvel n’est pas autorisé à ouvrir le dossier %@.</translation>
    </message>
    <message>
        <source>Sorvel is not allowed to read %@.</source>
        <translation>Sorvel n’est pas autorisé à lire %@.</translation>
    </message>
    <message>
        <source>Sorvel is up to date.</source>
        <translation>Sorvel est à jour.</translation>
    </message>
    <message>
        <source>Sorvel needs local network access to find Macs and Windows PCs.</source>
        <translation>Sorvel a besoin de l’accès au réseau local pour trouver les Mac et les PC Windows.</translation>
    </message>
    <message>
        <source>Sorvel opens once the installation has ended.</source>
        <translation>Sorvel s’ouvrira une fois l’installation terminée.</translation>
    </message>
    <message>
        <source>Sorvel was updated to version %@.</source>
        <translation>Sorvel a été mis à jour vers la version %@.</translation>
    </message>
    <message>
        <source>Sorvel will ask process %d (%@) to quit. Work that is not saved in it may be lost.</source>
        <translation>Sorvel va demander au processus %d (%@) de quitter. Le travail qui n’y est pas enregistré peut être perdu.</translation>
    </message>
    <message>
        <source>Sorvel — deletion problems</source>
        <translation>Sorvel — problèmes de suppression</translation>
    </message>
    <message>
        <source>Sorvel — transfer problems</source>
        <translation>Sorvel — problèmes de transfert</translation>
    </message>
    <message>
        <source>Sorvel’s command stopped at once</source>
        <translation>la commande de Sorvel s’est arrêtée aussitôt</translation>
    </message>
    <message>
        <source>Sorvel’s command stopped at once with exit status %lld</source>
        <translation>la commande de Sorvel s’est arrêtée aussitôt avec le code de sortie %lld</translation>
    </message>
    <message>
        <source>Sorvel’s command stopped at once with exit status %lld: “%@”</source>
        <translation>la commande de Sorvel s’est arrêtée aussitôt avec le code de sortie %lld : « %@ »</translation>
    </message>
    <message>
        <source>Sorvel’s command stopped at once: “%@”</source>
        <translation>la commande de Sorvel s’est arrêtée aussitôt : « %@ »</translation>
    </message>
    <message>
        <source>Source path</source>
        <translation>Chemin source</translation>
    </message>
    <message>
        <source>Source: %@</source>
        <translation>Source : %@</translation>
    </message>
    <message>
        <source>Space the file system reports as used but that no scanned item accounts for: snapshots, metadata, and folders that could not be read.</source>
        <translation>Espace que le système de fichiers déclare occupé mais qu’aucun élément analysé n’explique : instantanés, métadonnées et dossiers illisibles.</translation>
    </message>
    <message>
        <source>Space used by other volumes on the same disk that this scan did not enter.</source>
        <translation>Espace occupé par d’autres volumes du même disque, dans lesquels cette analyse n’est pas entrée.</translation>
    </message>
    <message>
        <source>Special file</source>
        <translation>Fichier spécial</translation>
    </message>
    <message>
        <source>Speed:</source>
        <translation>Vitesse :</translation>
    </message>
    <message>
        <source>Speed: %@</source>
        <translation>Vitesse : %@</translation>
    </message>
    <message>
        <source>Speed: paused</source>
        <translation>Vitesse : en pause</translation>
    </message>
    <message>
        <source>Speed: waiting</source>
        <translation>Vitesse : en attente</translation>
    </message>
    <message>
        <source>Spread the items over several folders.</source>
        <translation>Répartissez les éléments dans plusieurs dossiers.</translation>
    </message>
    <message>
        <source>Start Sorvel again once the installation has ended.</source>
        <translation>Relancez Sorvel une fois l’installation terminée.</translation>
    </message>
    <message>
        <source>Start numbers at %d</source>
        <translation>Numéroter à partir de %d</translation>
    </message>
    <message>
        <source>Start the operation again and choose again.</source>
        <translation>Relancez l’opération et refaites votre choix.</translation>
    </message>
    <message>
        <source>Starting %@ failed: %@.</source>
        <translation>Le lancement de %@ a échoué : %@.</translation>
    </message>
    <message>
        <source>Step</source>
        <translation>Étape</translation>
    </message>
    <message>
        <source>Step: %@</source>
        <translation>Étape : %@</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Stop Everything</source>
        <translation>Tout arrêter</translation>
    </message>
    <message>
        <source>Stop Filtering</source>
        <translation>Arrêter le filtrage</translation>
    </message>
    <message>
        <source>Stopped before the end.</source>
        <translation>Arrêté avant la fin.</translation>
    </message>
    <message>
        <source>Stopped before the end: %@ items are already in the Trash (Edit › Undo puts them back).</source>
        <translation>Arrêté avant la fin : %@ éléments sont déjà dans la corbeille (Édition › Annuler les remet en place).</translation>
    </message>
    <message>
        <source>Stopped before the end: %@ items were already deleted; the rest is intact.</source>
        <translation>Arrêté avant la fin : %@ éléments ont déjà été supprimés ; le reste est intact.</translation>
    </message>
    <message>
        <source>Stopped before the end: %d items already copied stay in place (Edit › Undo removes them).</source>
        <translation>Arrêté avant la fin : les %d éléments déjà copiés restent en place (Édition › Annuler les supprime).</translation>
    </message>
    <message>
        <source>Stopped before the end: %d items already moved stay in their new place (Edit › Undo puts them back).</source>
        <translation>Arrêté avant la fin : les %d éléments déjà déplacés restent à leur nouvel emplacement (Édition › Annuler les remet en place).</translation>
    </message>
    <message>
        <source>Stopped before the end: 1 item already copied stays in place (Edit › Undo removes it).</source>
        <translation>Arrêté avant la fin : l’élément déjà copié reste en place (Édition › Annuler le supprime).</translation>
    </message>
    <message>
        <source>Stopped before the end: 1 item already moved stays in its new place (Edit › Undo puts it back).</source>
        <translation>Arrêté avant la fin : l’élément déjà déplacé reste à son nouvel emplacement (Édition › Annuler le remet en place).</translation>
    </message>
    <message>
        <source>Stopped before the end: 1 item is already in the Trash (Edit › Undo puts it back).</source>
        <translation>Arrêté avant la fin : 1 élément est déjà dans la corbeille (Édition › Annuler le remet en place).</translation>
    </message>
    <message>
        <source>Stopped before the end: 1 item was already deleted; the rest is intact.</source>
        <translation>Arrêté avant la fin : 1 élément a déjà été supprimé ; le reste est intact.</translation>
    </message>
    <message>
        <source>Stopped before the end: nothing was copied (the partly copied file was removed).</source>
        <translation>Arrêté avant la fin : rien n’a été copié (le fichier partiellement copié a été supprimé).</translation>
    </message>
    <message>
        <source>Stopped before the end: nothing was copied, but %d partly copied files could not be removed and are left where the problems below say.</source>
        <translation>Arrêté avant la fin : rien n’a été copié, mais %d fichiers partiellement copiés n’ont pas pu être supprimés et restent là où l’indiquent les problèmes ci-dessous.</translation>
    </message>
    <message>
        <source>Stopped before the end: nothing was copied, but the partly copied file could not be removed and is left at “%@”.</source>
        <translation>Arrêté avant la fin : rien n’a été copié, mais le fichier partiellement copié n’a pas pu être supprimé et reste à « %@ ».</translation>
    </message>
    <message>
        <source>Stopped before the end: nothing was copied, but the server did not answer and may still write %d items, which the problems below name.</source>
        <translation>Arrêté avant la fin : rien n’a été copié, mais le serveur n’a pas répondu et peut encore écrire %d éléments, que nomment les problèmes ci-dessous.</translation>
    </message>
    <message>
        <source>Stopped before the end: nothing was copied, but the server did not answer and may still write “%@”.</source>
        <translation>Arrêté avant la fin : rien n’a été copié, mais le serveur n’a pas répondu et peut encore écrire « %@ ».</translation>
    </message>
    <message>
        <source>Stopped before the end: nothing was copied.</source>
        <translation>Arrêté avant la fin : rien n’a été copié.</translation>
    </message>
    <message>
        <source>Stopped before the end: nothing was deleted.</source>
        <translation>Arrêté avant la fin : rien n’a été supprimé.</translation>
    </message>
    <message>
        <source>Stopped before the end: nothing was moved to the Trash.</source>
        <translation>Arrêté avant la fin : rien n’a été mis à la corbeille.</translation>
    </message>
    <message>
        <source>Stopped before the end: nothing was moved.</source>
        <translation>Arrêté avant la fin : rien n’a été déplacé.</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>Arrêt en cours…</translation>
    </message>
    <message>
        <source>Stream buffer: %d MB</source>
        <translation>Tampon de flux : %d Mo</translation>
    </message>
    <message>
        <source>Suggested solution</source>
        <translation>Solution proposée</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Résumé</translation>
    </message>
    <message numerus="yes">
        <source>Switch to tar pipe from %d items</source>
        <translation>
            <numerusform>Passer au tube tar à partir de %d élément</numerusform>
            <numerusform>Passer au tube tar à partir de %d éléments</numerusform>
        </translation>
    </message>
    <message>
        <source>Symbolic links cannot carry tags or download information on this system: %@</source>
        <translation>Sur ce système, les liens symboliques ne peuvent porter ni tags ni informations de téléchargement : %@</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Système</translation>
    </message>
    <message>
        <source>System agent</source>
        <translation>Agent du système</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>Tar pipe</source>
        <translation>Tube tar</translation>
    </message>
    <message>
        <source>Technical detail</source>
        <translation>Détail technique</translation>
    </message>
    <message>
        <source>Technical detail: %@</source>
        <translation>Détail technique : %@</translation>
    </message>
    <message>
        <source>Temporary folder left on the server</source>
        <translation>Dossier temporaire resté sur le serveur</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Texte</translation>
    </message>
    <message>
        <source>Text report</source>
        <translation>Rapport texte</translation>
    </message>
    <message>
        <source>The SFTP connection was lost.</source>
        <translation>La connexion SFTP a été perdue.</translation>
    </message>
    <message>
        <source>The SSH agent is unavailable: %@</source>
        <translation>L’agent SSH est indisponible : %@</translation>
    </message>
    <message>
        <source>The Scan Did Not Finish</source>
        <translation>L’analyse n’a pas abouti</translation>
    </message>
    <message>
        <source>The application %@ has %@ open. The operation may fail or the application may lose data.</source>
        <translation>L’application %@ a ouvert %@. L’opération peut échouer ou l’application peut perdre des données.</translation>
    </message>
    <message>
        <source>The application that opens %@ runs in a terminal, and no terminal is installed to run it in.</source>
        <translation>L’application qui ouvre %@ s’exécute dans un terminal, et aucun terminal n’est installé pour l’y exécuter.</translation>
    </message>
    <message>
        <source>The archive tool could not process %@.</source>
        <translation>L’outil d’archivage n’a pas pu traiter %@.</translation>
    </message>
    <message>
        <source>The choice “%@” is not possible for “%@”.</source>
        <translation>Le choix « %@ » n’est pas possible pour « %@ ».</translation>
    </message>
    <message>
        <source>The chosen disk is no longer available.</source>
        <translation>Le disque choisi n’est plus disponible.</translation>
    </message>
    <message>
        <source>The connection timed out.</source>
        <translation>Le délai de connexion est dépassé.</translation>
    </message>
    <message>
        <source>The connection to %@ was lost %@.</source>
        <translation>La connexion avec %@ a été perdue %@.</translation>
    </message>
    <message>
        <source>The connection to %@ was lost: %@.</source>
        <translation>La connexion à %@ a été perdue : %@.</translation>
    </message>
    <message>
        <source>The connection to the server is not open.</source>
        <translation>La connexion au serveur n’est pas ouverte.</translation>
    </message>
    <message>
        <source>The connection to the server of “%@” was lost %@.</source>
        <translation>La connexion au serveur de « %@ » a été perdue %@.</translation>
    </message>
    <message>
        <source>The connection to the server of “%@” was lost: %@.</source>
        <translation>La connexion au serveur de « %@ » a été perdue : %@.</translation>
    </message>
    <message>
        <source>The connection to the server was lost: %@</source>
        <translation>La connexion au serveur a été perdue : %@</translation>
    </message>
    <message>
        <source>The connection to the update server failed: %@</source>
        <translation>La connexion au serveur de mise à jour a échoué : %@</translation>
    </message>
    <message>
        <source>The content of %@ is damaged or incomplete, so it cannot be read in full.</source>
        <translation>Le contenu de %@ est endommagé ou incomplet : il ne peut pas être lu en entier.</translation>
    </message>
    <message>
        <source>The copy of “%@” does not match its original, which was kept.</source>
        <translation>La copie de « %@ » ne correspond pas à son original, qui a été conservé.</translation>
    </message>
    <message>
        <source>The copy of “%@” from the server folder “%@” was edited in another application. Upload it to keep the changes on the server.</source>
        <translation>La copie de « %@ » provenant du dossier « %@ » du serveur a été modifiée dans une autre application. Envoyez-la pour conserver les modifications sur le serveur.</translation>
    </message>
    <message>
        <source>The destination (%@) does not accept the name %@.</source>
        <translation>La destination (%@) n’accepte pas le nom %@.</translation>
    </message>
    <message>
        <source>The destination cannot store %@ as it is, for example a symbolic link, a special file or some attributes.</source>
        <translation>La destination ne peut pas stocker %@ tel quel, par exemple un lien symbolique, un fichier spécial ou certains attributs.</translation>
    </message>
    <message>
        <source>The destination disk is full.</source>
        <translation>Le disque de destination est plein.</translation>
    </message>
    <message>
        <source>The destination disk is mounted read-only, so nothing can be written to it.</source>
        <translation>Le disque de destination est monté en lecture seule : rien ne peut y être écrit.</translation>
    </message>
    <message>
        <source>The destination does not accept the name %@.</source>
        <translation>La destination n’accepte pas le nom %@.</translation>
    </message>
    <message>
        <source>The destination file system (%@) cannot store %@ as it is, for example a symbolic link, a special file or some attributes.</source>
        <translation>Le système de fichiers de destination (%@) ne peut pas stocker %@ tel quel, par exemple un lien symbolique, un fichier spécial ou certains attributs.</translation>
    </message>
    <message>
        <source>The destination folder %@ no longer exists: it was moved, renamed or deleted.</source>
        <translation>Le dossier de destination %@ n’existe plus : il a été déplacé, renommé ou supprimé.</translation>
    </message>
    <message>
        <source>The destination folder no longer exists on the server.</source>
        <translation>Le dossier de destination n’existe plus sur le serveur.</translation>
    </message>
    <message>
        <source>The disk (%@) does not accept the name %@.</source>
        <translation>Le disque (%@) n’accepte pas le nom %@.</translation>
    </message>
    <message>
        <source>The disk cannot lock files, which this operation needs.</source>
        <translation>Le disque ne peut pas verrouiller de fichiers, ce dont cette opération a besoin.</translation>
    </message>
    <message>
        <source>The disk could not delete %@: this usually means a damaged area of the disk (bad sector), or a cable or connection problem.</source>
        <translation>Le disque n’a pas pu supprimer %@ : cela indique en général une zone endommagée du disque (secteur défectueux), ou un problème de câble ou de connexion.</translation>
    </message>
    <message>
        <source>The disk could not read %@: this usually means a damaged area of the disk (bad sector), or a cable or connection problem.</source>
        <translation>Le disque n’a pas pu lire %@ : cela indique en général une zone endommagée du disque (secteur défectueux), ou un problème de câble ou de connexion.</translation>
    </message>
    <message>
        <source>The disk could not write %@: this usually means a damaged area of the disk (bad sector), or a cable or connection problem.</source>
        <translation>Le disque n’a pas pu écrire %@ : cela indique en général une zone endommagée du disque (secteur défectueux), ou un problème de câble ou de connexion.</translation>
    </message>
    <message>
        <source>The disk does not accept the name %@.</source>
        <translation>Le disque n’accepte pas le nom %@.</translation>
    </message>
    <message>
        <source>The disk holding %@ does not support this operation.</source>
        <translation>Le disque qui contient %@ ne prend pas en charge cette opération.</translation>
    </message>
    <message>
        <source>The disk is full.</source>
        <translation>Le disque est plein.</translation>
    </message>
    <message>
        <source>The disk is mounted read-only, so nothing can be deleted from it.</source>
        <translation>Le disque est monté en lecture seule : rien ne peut y être supprimé.</translation>
    </message>
    <message>
        <source>The disk is so full that the deletion of %@ could not be recorded.</source>
        <translation>Le disque est si plein que la suppression de %@ n’a pas pu être enregistrée.</translation>
    </message>
    <message>
        <source>The disk is so full that the system cannot even record the deletion of %@: a copy-on-write disk (%@) needs a little free space to delete.</source>
        <translation>Le disque est si plein que le système ne peut même pas enregistrer la suppression de %@ : un disque à copie sur écriture (%@) a besoin d’un peu d’espace libre pour supprimer.</translation>
    </message>
    <message>
        <source>The disk still has free space, but it cannot hold any more files: its table of files is full.</source>
        <translation>Le disque a encore de l’espace libre, mais il ne peut plus contenir de fichiers : sa table des fichiers est pleine.</translation>
    </message>
    <message>
        <source>The disk was disconnected or ejected %@.</source>
        <translation>Le disque a été déconnecté ou éjecté %@.</translation>
    </message>
    <message>
        <source>The disk was turned off or went to sleep %@.</source>
        <translation>Le disque a été éteint ou s’est mis en veille %@.</translation>
    </message>
    <message>
        <source>The downloaded app does not match Sorvel’s bundle identifier.</source>
        <translation>L’app téléchargée ne correspond pas à l’identifiant de Sorvel.</translation>
    </message>
    <message>
        <source>The downloaded archive does not contain Sorvel.</source>
        <translation>L’archive téléchargée ne contient pas Sorvel.</translation>
    </message>
    <message>
        <source>The downloaded update archive holds more than %@ entries.</source>
        <translation>L’archive de mise à jour téléchargée contient plus de %@ éléments.</translation>
    </message>
    <message>
        <source>The downloaded update archive holds “%@”, which a program folder never holds.</source>
        <translation>L’archive de mise à jour téléchargée contient « %@ », qu’un dossier de programme ne contient jamais.</translation>
    </message>
    <message>
        <source>The downloaded update file failed integrity verification.</source>
        <translation>Le fichier de mise à jour téléchargé n’a pas passé la vérification d’intégrité.</translation>
    </message>
    <message>
        <source>The enclosing folder does not exist.</source>
        <translation>Le dossier parent n’existe pas.</translation>
    </message>
    <message>
        <source>The enclosing folder has the sticky bit (like /tmp) and %@ belongs to %@.</source>
        <translation>Le dossier parent a le sticky bit (comme /tmp) et %@ appartient à %@.</translation>
    </message>
    <message>
        <source>The enclosing folder is a file.</source>
        <translation>Le dossier parent est un fichier.</translation>
    </message>
    <message>
        <source>The enclosing folder is append-only.</source>
        <translation>Le dossier parent est en ajout seul.</translation>
    </message>
    <message>
        <source>The enclosing folder is immutable.</source>
        <translation>Le dossier parent est immuable.</translation>
    </message>
    <message>
        <source>The exchange with %@ was garbled: Sorvel could not understand an answer.</source>
        <translation>L’échange avec %@ a été brouillé : Sorvel n’a pas pu comprendre une réponse.</translation>
    </message>
    <message>
        <source>The exchange with the server of “%@” failed: the share answered incorrectly.</source>
        <translation>L’échange avec le serveur de « %@ » a échoué : le partage a répondu de façon incorrecte.</translation>
    </message>
    <message>
        <source>The existing item %@ could not be removed to make room.</source>
        <translation>L’élément existant %@ n’a pas pu être retiré pour faire de la place.</translation>
    </message>
    <message>
        <source>The existing item is more recent than the one you are copying.</source>
        <translation>L’élément existant est plus récent que celui que vous copiez.</translation>
    </message>
    <message>
        <source>The extracted app version does not match the manifest.</source>
        <translation>La version de l’app extraite ne correspond pas au manifeste.</translation>
    </message>
    <message>
        <source>The file at its place on the server is no longer the partial file the upload left, so nothing was deleted.</source>
        <translation>Le fichier à son emplacement sur le serveur n’est plus le fichier partiel laissé par l’envoi : rien n’a été supprimé.</translation>
    </message>
    <message>
        <source>The file server denied access to %@.</source>
        <translation>Le serveur de fichiers a refusé l’accès à %@.</translation>
    </message>
    <message>
        <source>The folder %@ at the destination is not empty, so it cannot be replaced directly.</source>
        <translation>Le dossier %@ à la destination n’est pas vide : il ne peut pas être remplacé directement.</translation>
    </message>
    <message>
        <source>The folder %@ has an ACL entry denying: %@.</source>
        <translation>Le dossier %@ a une entrée ACL qui refuse : %@.</translation>
    </message>
    <message>
        <source>The folder %@ has the immutable attribute (chattr +i): nothing can be added, renamed or removed inside it.</source>
        <translation>Le dossier %@ a l’attribut immuable (chattr +i) : rien ne peut y être ajouté, renommé ni retiré.</translation>
    </message>
    <message numerus="yes">
        <source>The folder %@ still holds %@ items on the server, so it could not be deleted.</source>
        <translation>
            <numerusform>Le dossier %@ contient encore %@ élément sur le serveur : il n’a pas pu être supprimé.</numerusform>
            <numerusform>Le dossier %@ contient encore %@ éléments sur le serveur : il n’a pas pu être supprimé.</numerusform>
        </translation>
    </message>
    <message>
        <source>The folder %@ that contains it is locked, so nothing can be added to it, renamed or removed in it.</source>
        <translation>Le dossier %@ qui le contient est verrouillé : rien ne peut y être ajouté, renommé ni retiré.</translation>
    </message>
    <message>
        <source>The folder %@ that contains it is marked immutable: nothing can be added to it, renamed or removed in it.</source>
        <translation>Le dossier %@ qui le contient est marqué immuable : rien ne peut y être ajouté, renommé ni retiré.</translation>
    </message>
    <message>
        <source>The folder %@ was not deleted: items were added to it during the deletion.</source>
        <translation>Le dossier %@ n’a pas été supprimé : des éléments y ont été ajoutés pendant la suppression.</translation>
    </message>
    <message>
        <source>The folder cannot be read.</source>
        <translation>Le dossier ne peut pas être lu.</translation>
    </message>
    <message>
        <source>The folder does not exist.</source>
        <translation>Le dossier n’existe pas.</translation>
    </message>
    <message>
        <source>The folder that should receive %@ cannot hold any more items: its disk format limits how many a folder can contain.</source>
        <translation>Le dossier qui doit recevoir %@ ne peut plus contenir d’éléments : le format de son disque limite le nombre d’éléments par dossier.</translation>
    </message>
    <message>
        <source>The folder that was to receive %@ no longer exists: it was moved, renamed or deleted %@.</source>
        <translation>Le dossier qui devait recevoir %@ n’existe plus : il a été déplacé, renommé ou supprimé %@.</translation>
    </message>
    <message>
        <source>The folder “%1$@” cannot be read: %2$@</source>
        <translation>Le dossier « %1$@ » ne peut pas être lu : %2$@</translation>
    </message>
    <message>
        <source>The full path of %@ is too long (%@ characters; the limit is %@).</source>
        <translation>Le chemin complet de %@ est trop long (%@ caractères ; la limite est de %@).</translation>
    </message>
    <message>
        <source>The full path of %@ is too long for the server.</source>
        <translation>Le chemin complet de %@ est trop long pour le serveur.</translation>
    </message>
    <message>
        <source>The identity key of %@ was not accepted, so Sorvel did not connect: this protects you from an impostor.</source>
        <translation>La clé d’identité de %@ n’a pas été acceptée, donc Sorvel ne s’est pas connecté : cela vous protège d’un imposteur.</translation>
    </message>
    <message>
        <source>The item belongs to another user.</source>
        <translation>L’élément appartient à un autre utilisateur.</translation>
    </message>
    <message>
        <source>The item does not exist yet.</source>
        <translation>L’élément n’existe pas encore.</translation>
    </message>
    <message>
        <source>The item does not exist.</source>
        <translation>L’élément n’existe pas.</translation>
    </message>
    <message>
        <source>The item is append-only.</source>
        <translation>L’élément est en ajout seul.</translation>
    </message>
    <message>
        <source>The item is immutable.</source>
        <translation>L’élément est immuable.</translation>
    </message>
    <message>
        <source>The item is on a network volume.</source>
        <translation>L’élément se trouve sur un volume réseau.</translation>
    </message>
    <message>
        <source>The item it was to replace is in its place, or waits beside it as “%@”, where its folder offers it back.</source>
        <translation>L’élément qu’il devait remplacer est à sa place, ou attend à côté sous le nom « %@ », où son dossier propose de le rendre.</translation>
    </message>
    <message>
        <source>The item it was to replace waits beside its place as “%@”, where its folder offers it back.</source>
        <translation>L’élément qu’il devait remplacer attend à côté de sa place sous le nom « %@ », où son dossier propose de le rendre.</translation>
    </message>
    <message>
        <source>The item that stood at “%@” could not be put back; it waits beside its place as “%@”.</source>
        <translation>L’élément qui se trouvait à « %@ » n’a pas pu être remis en place ; il attend à côté sous le nom « %@ ».</translation>
    </message>
    <message>
        <source>The last update was not installed, and the previous version could not be put back. It is kept in %@.</source>
        <translation>La dernière mise à jour n’a pas été installée, et la version précédente n’a pas pu être remise en place. Elle est conservée dans %@.</translation>
    </message>
    <message>
        <source>The last update was not installed: Sorvel did not quit in time.</source>
        <translation>La dernière mise à jour n’a pas été installée : Sorvel ne s’est pas fermé à temps.</translation>
    </message>
    <message>
        <source>The last update was not installed: Sorvel’s folder could not be moved aside.</source>
        <translation>La dernière mise à jour n’a pas été installée : le dossier de Sorvel n’a pas pu être mis de côté.</translation>
    </message>
    <message>
        <source>The last update was not installed: its installation was interrupted before Sorvel was replaced. The download was removed.</source>
        <translation>La dernière mise à jour n’a pas été installée : son installation a été interrompue avant que Sorvel ne soit remplacé. Le téléchargement a été supprimé.</translation>
    </message>
    <message>
        <source>The last update was not installed: the new version could not be moved into place, and the previous version was kept.</source>
        <translation>La dernière mise à jour n’a pas été installée : la nouvelle version n’a pas pu être mise en place, et la version précédente a été conservée.</translation>
    </message>
    <message>
        <source>The move of the new “%@” into its place was not confirmed: it stands there, or waits as “%@”.</source>
        <translation>Le déplacement du nouveau « %@ » à sa place n’a pas été confirmé : il s’y trouve, ou attend sous le nom « %@ ».</translation>
    </message>
    <message>
        <source>The move of “%@” aside was not confirmed: it is in its place, or waits beside it as “%@”.</source>
        <translation>Le déplacement de « %@ » à l’écart n’a pas été confirmé : il est à sa place, ou attend à côté sous le nom « %@ ».</translation>
    </message>
    <message>
        <source>The name %@ is longer than the destination allows (255 characters at most).</source>
        <translation>Le nom %@ est plus long que ne le permet la destination (255 caractères au plus).</translation>
    </message>
    <message>
        <source>The name %@ is longer than the disk allows (255 characters at most).</source>
        <translation>Le nom %@ est plus long que ne le permet le disque (255 caractères au plus).</translation>
    </message>
    <message>
        <source>The name %@ is longer than the server allows (%@ characters at most).</source>
        <translation>Le nom %@ est plus long que ne le permet le serveur (%@ caractères au plus).</translation>
    </message>
    <message>
        <source>The network share asks you to sign in again.</source>
        <translation>Le partage réseau vous demande de vous identifier à nouveau.</translation>
    </message>
    <message>
        <source>The network share cannot lock files, which this operation needs.</source>
        <translation>Le partage réseau ne peut pas verrouiller de fichiers, ce dont cette opération a besoin.</translation>
    </message>
    <message>
        <source>The network share only allows reading: it is shared read-only, or your account may only read it.</source>
        <translation>Le partage réseau n’autorise que la lecture : il est partagé en lecture seule, ou votre compte ne peut que le lire.</translation>
    </message>
    <message>
        <source>The network share was disconnected %@.</source>
        <translation>Le partage réseau a été déconnecté %@.</translation>
    </message>
    <message>
        <source>The network share “%@” asks you to sign in again.</source>
        <translation>Le partage réseau « %@ » vous demande de vous identifier à nouveau.</translation>
    </message>
    <message>
        <source>The network share “%@” cannot lock files, which this operation needs.</source>
        <translation>Le partage réseau « %@ » ne peut pas verrouiller de fichiers, ce dont cette opération a besoin.</translation>
    </message>
    <message>
        <source>The network share “%@” only allows reading: it is shared read-only, or your account may only read it.</source>
        <translation>Le partage réseau « %@ » n’autorise que la lecture : il est partagé en lecture seule, ou votre compte ne peut que le lire.</translation>
    </message>
    <message>
        <source>The network share “%@” was disconnected %@.</source>
        <translation>Le partage réseau « %@ » a été déconnecté %@.</translation>
    </message>
    <message>
        <source>The network volume could not be mounted (error %@).</source>
        <translation>Le volume réseau n’a pas pu être monté (erreur %@).</translation>
    </message>
    <message>
        <source>The new “%@” arrived whole but did not take its place: it waits as “%@”.</source>
        <translation>Le nouveau « %@ » est arrivé en entier mais n’a pas pris sa place : il attend sous le nom « %@ ».</translation>
    </message>
    <message>
        <source>The online service cannot be reached right now to get %@.</source>
        <translation>Le service en ligne est injoignable pour le moment : impossible d’obtenir %@.</translation>
    </message>
    <message>
        <source>The operation was cancelled before %@ was processed.</source>
        <translation>L’opération a été annulée avant le traitement de %@.</translation>
    </message>
    <message>
        <source>The other items go to the Trash.</source>
        <translation>Les autres éléments vont à la corbeille.</translation>
    </message>
    <message>
        <source>The passphrase typed for the private key is not the right one.</source>
        <translation>La phrase secrète saisie pour la clé privée n’est pas la bonne.</translation>
    </message>
    <message>
        <source>The password was rejected. Try again.</source>
        <translation>Le mot de passe a été refusé. Réessayez.</translation>
    </message>
    <message>
        <source>The permissions of %@ (%@) would allow reading it, but a security rule refuses it.</source>
        <translation>Les autorisations de %@ (%@) permettraient de le lire, mais une règle de sécurité le refuse.</translation>
    </message>
    <message>
        <source>The permissions of the folder %@ (%@) would allow opening it, but a security rule refuses it.</source>
        <translation>Les autorisations du dossier %@ (%@) permettraient de l’ouvrir, mais une règle de sécurité le refuse.</translation>
    </message>
    <message>
        <source>The port %@ is not a valid port number. Use a number from 1 to 65535.</source>
        <translation>Le port %@ n’est pas un numéro de port valide. Utilisez un nombre de 1 à 65535.</translation>
    </message>
    <message>
        <source>The previous step failed, so there is nothing to revert. Its problem was explained when it happened.</source>
        <translation>L’étape précédente a échoué : il n’y a rien à défaire. Son problème a été expliqué au moment où il est survenu.</translation>
    </message>
    <message>
        <source>The quarantine of %@ could not be removed.</source>
        <translation>La quarantaine de %@ n’a pas pu être retirée.</translation>
    </message>
    <message>
        <source>The read-only NTFS driver can read NTFS disks but cannot change them, so nothing can be deleted from them.</source>
        <translation>Le pilote NTFS en lecture seule peut lire les disques NTFS mais pas les modifier : rien ne peut donc y être supprimé.</translation>
    </message>
    <message>
        <source>The read-only NTFS driver can read NTFS disks but cannot write to them.</source>
        <translation>Le pilote NTFS en lecture seule peut lire les disques NTFS mais pas y écrire.</translation>
    </message>
    <message>
        <source>The read-only NTFS driver can read disks such as “%@” but cannot change them, so nothing can be deleted from them.</source>
        <translation>Le pilote NTFS en lecture seule peut lire des disques comme « %@ » mais pas les modifier : rien ne peut donc y être supprimé.</translation>
    </message>
    <message>
        <source>The read-only NTFS driver can read disks such as “%@” but cannot write to them.</source>
        <translation>Le pilote NTFS en lecture seule peut lire des disques comme « %@ » mais pas y écrire.</translation>
    </message>
    <message>
        <source>The rename journal was damaged</source>
        <translation>Le journal des renommages était endommagé</translation>
    </message>
    <message>
        <source>The replacement of %@ stopped before the move of the item that stood there was confirmed: it is in its place, or kept as %@ in the same folder.</source>
        <translation>Le remplacement de %@ s’est arrêté avant que le déplacement de l’élément qui s’y trouvait soit confirmé : il est à sa place, ou conservé sous le nom %@ dans le même dossier.</translation>
    </message>
    <message>
        <source>The replacement of %@ stopped before the server confirmed the move of the item that stood there: it is in its place, or kept as %@ in the same folder on the server.</source>
        <translation>Le remplacement de %@ s’est arrêté avant que le serveur confirme le déplacement de l’élément qui s’y trouvait : il est à sa place, ou conservé sous le nom %@ dans le même dossier sur le serveur.</translation>
    </message>
    <message>
        <source>The replacement of %@ stopped, and the item that stood there could not be put back: it is kept as %@ in the same folder on the server.</source>
        <translation>Le remplacement de %@ s’est arrêté, et l’élément qui s’y trouvait n’a pas pu être remis en place : il est conservé sous le nom %@ dans le même dossier sur le serveur.</translation>
    </message>
    <message>
        <source>The replacement of %@ stopped, and the item that stood there could not be put back: it is kept as %@ in the same folder.</source>
        <translation>Le remplacement de %@ s’est arrêté, et l’élément qui s’y trouvait n’a pas pu être remis en place : il est conservé sous le nom %@ dans le même dossier.</translation>
    </message>
    <message>
        <source>The scan did not finish: %@</source>
        <translation>L’analyse n’a pas abouti : %@</translation>
    </message>
    <message>
        <source>The server</source>
        <translation>Le serveur</translation>
    </message>
    <message>
        <source>The server %@</source>
        <translation>Le serveur %@</translation>
    </message>
    <message>
        <source>The server closed the connection (code %@).</source>
        <translation>Le serveur a fermé la connexion (code %@).</translation>
    </message>
    <message>
        <source>The server closed the connection: %@</source>
        <translation>Le serveur a fermé la connexion : %@</translation>
    </message>
    <message>
        <source>The server could not be found: %@</source>
        <translation>Le serveur est introuvable : %@</translation>
    </message>
    <message>
        <source>The server could not read %@ and gave no details (%@).</source>
        <translation>Le serveur n’a pas pu lire %@ et n’a donné aucun détail (%@).</translation>
    </message>
    <message>
        <source>The server could not read %@ and gave no details.</source>
        <translation>Le serveur n’a pas pu lire %@ et n’a donné aucun détail.</translation>
    </message>
    <message>
        <source>The server could not unpack the archive Sorvel sent to transfer the files quickly.</source>
        <translation>Le serveur n’a pas pu décompresser l’archive envoyée par Sorvel pour transférer rapidement les fichiers.</translation>
    </message>
    <message>
        <source>The server did not answer</source>
        <translation>Le serveur n’a pas répondu</translation>
    </message>
    <message>
        <source>The server did not confirm the deletion in “%@”: the partial file may be deleted already, or once the server answers.</source>
        <translation>Le serveur n’a pas confirmé la suppression dans « %@ » : le fichier partiel est peut-être déjà supprimé, ou le sera quand le serveur répondra.</translation>
    </message>
    <message>
        <source>The server does not allow the SSH user “%@” to delete %@.</source>
        <translation>Le serveur ne permet pas à l’utilisateur SSH « %@ » de supprimer %@.</translation>
    </message>
    <message>
        <source>The server does not allow the SSH user “%@” to move or rename %@.</source>
        <translation>Le serveur ne permet pas à l’utilisateur SSH « %@ » de déplacer ou de renommer %@.</translation>
    </message>
    <message>
        <source>The server does not allow the SSH user “%@” to read %@.</source>
        <translation>Le serveur ne permet pas à l’utilisateur SSH « %@ » de lire %@.</translation>
    </message>
    <message>
        <source>The server does not allow the SSH user “%@” to write %@ into the folder %@.</source>
        <translation>Le serveur ne permet pas à l’utilisateur SSH « %@ » d’écrire %@ dans le dossier %@.</translation>
    </message>
    <message>
        <source>The server does not allow your account to delete %@.</source>
        <translation>Le serveur ne permet pas à votre compte de supprimer %@.</translation>
    </message>
    <message>
        <source>The server does not allow your account to move or rename %@.</source>
        <translation>Le serveur ne permet pas à votre compte de déplacer ou de renommer %@.</translation>
    </message>
    <message>
        <source>The server does not allow your account to read %@.</source>
        <translation>Le serveur ne permet pas à votre compte de lire %@.</translation>
    </message>
    <message>
        <source>The server does not allow your account to write %@ into the folder %@.</source>
        <translation>Le serveur ne permet pas à votre compte d’écrire %@ dans le dossier %@.</translation>
    </message>
    <message>
        <source>The server does not support this operation on %@.</source>
        <translation>Le serveur ne prend pas en charge cette opération sur %@.</translation>
    </message>
    <message>
        <source>The server does not support this operation.</source>
        <translation>Le serveur ne prend pas en charge cette opération.</translation>
    </message>
    <message>
        <source>The server holding these items is not connected.</source>
        <translation>Le serveur qui contient ces éléments n’est pas connecté.</translation>
    </message>
    <message>
        <source>The server is not connected.</source>
        <translation>Le serveur n’est pas connecté.</translation>
    </message>
    <message>
        <source>The server is remembered in the sidebar. Secrets are stored in the keyring.</source>
        <translation>Le serveur est mémorisé dans la barre latérale. Les secrets sont conservés dans le trousseau.</translation>
    </message>
    <message>
        <source>The server is removed from the sidebar and its saved password is deleted.</source>
        <translation>Le serveur est retiré de la barre latérale et son mot de passe enregistré est supprimé.</translation>
    </message>
    <message>
        <source>The server offers %@; Sorvel offers %@.</source>
        <translation>Le serveur propose %@ ; Sorvel propose %@.</translation>
    </message>
    <message>
        <source>The server offers no usable SFTP service.</source>
        <translation>Le serveur n’offre aucun service SFTP utilisable.</translation>
    </message>
    <message>
        <source>The server only allows reading at this location, so %@ cannot be deleted.</source>
        <translation>Le serveur n’autorise que la lecture à cet emplacement : %@ ne peut donc pas être supprimé.</translation>
    </message>
    <message>
        <source>The server only allows reading at this location.</source>
        <translation>Le serveur n’autorise que la lecture à cet emplacement.</translation>
    </message>
    <message>
        <source>The server refused the deletion</source>
        <translation>Le serveur a refusé la suppression</translation>
    </message>
    <message>
        <source>The server refused the operation</source>
        <translation>Le serveur a refusé l’opération</translation>
    </message>
    <message>
        <source>The server refused the request: %@</source>
        <translation>Le serveur a refusé la requête : %@</translation>
    </message>
    <message>
        <source>The server refused to delete %@ without giving details (%@). The usual causes are a folder that is not empty (an item inside could not be deleted) or the permissions of the folder containing it.</source>
        <translation>Le serveur a refusé de supprimer %@ sans donner de détail (%@). Les causes habituelles sont un dossier non vide (un élément qu’il contient n’a pas pu être supprimé) ou les autorisations du dossier qui le contient.</translation>
    </message>
    <message>
        <source>The server refused to delete %@ without giving details. The usual causes are a folder that is not empty (an item inside could not be deleted) or the permissions of the folder containing it.</source>
        <translation>Le serveur a refusé de supprimer %@ sans donner de détail. Les causes habituelles sont un dossier non vide (un élément qu’il contient n’a pas pu être supprimé) ou les autorisations du dossier qui le contient.</translation>
    </message>
    <message>
        <source>The server refused to move or rename %@ without giving details (%@).</source>
        <translation>Le serveur a refusé de déplacer ou de renommer %@ sans donner de détail (%@).</translation>
    </message>
    <message>
        <source>The server refused to move or rename %@ without giving details.</source>
        <translation>Le serveur a refusé de déplacer ou de renommer %@ sans donner de détail.</translation>
    </message>
    <message>
        <source>The server reported a failure without details (%@). The usual causes are a full disk, an exceeded quota, or a name its file system does not accept.</source>
        <translation>Le serveur a signalé un échec sans détail (%@). Les causes habituelles sont un disque plein, un quota dépassé, ou un nom que son système de fichiers n’accepte pas.</translation>
    </message>
    <message>
        <source>The server reported a failure without details. The usual causes are a full disk, an exceeded quota, or a name its file system does not accept.</source>
        <translation>Le serveur a signalé un échec sans détail. Les causes habituelles sont un disque plein, un quota dépassé, ou un nom que son système de fichiers n’accepte pas.</translation>
    </message>
    <message>
        <source>The server reported an unusual error about %@ %@.</source>
        <translation>Le serveur a signalé une erreur inhabituelle concernant %@ %@.</translation>
    </message>
    <message>
        <source>The server reports that the content of %@ is damaged.</source>
        <translation>Le serveur signale que le contenu de %@ est endommagé.</translation>
    </message>
    <message>
        <source>The server says: %@.</source>
        <translation>Le serveur indique : %@.</translation>
    </message>
    <message>
        <source>The server “%@” cannot be reached.</source>
        <translation>Le serveur « %@ » est injoignable.</translation>
    </message>
    <message>
        <source>The server’s disk holding %@ is not available.</source>
        <translation>Le disque du serveur qui contient %@ n’est pas disponible.</translation>
    </message>
    <message>
        <source>The server’s disk is full (free: %@).</source>
        <translation>Le disque du serveur est plein (libre : %@).</translation>
    </message>
    <message>
        <source>The server’s disk is full.</source>
        <translation>Le disque du serveur est plein.</translation>
    </message>
    <message>
        <source>The server’s disk still has free space, but it cannot hold any more files: its table of files is full.</source>
        <translation>Le disque du serveur a encore de l’espace libre, mais il ne peut plus contenir de fichiers : sa table des fichiers est pleine.</translation>
    </message>
    <message>
        <source>The server’s host key was rejected (%@).</source>
        <translation>La clé d’hôte du serveur a été rejetée (%@).</translation>
    </message>
    <message>
        <source>The system interrupted the work on %@.</source>
        <translation>Le système a interrompu le traitement de %@.</translation>
    </message>
    <message>
        <source>The system is busy with it for a moment: wait a little.</source>
        <translation>Le système l’utilise pour un moment : patientez un peu.</translation>
    </message>
    <message>
        <source>The system refused because it is short of resources (too many open files, or not enough memory).</source>
        <translation>Le système a refusé faute de ressources (trop de fichiers ouverts, ou mémoire insuffisante).</translation>
    </message>
    <message>
        <source>The system refused the operation.</source>
        <translation>Le système a refusé l’opération.</translation>
    </message>
    <message>
        <source>The system reported an unusual error about %@ %@.</source>
        <translation>Le système a signalé une erreur inhabituelle concernant %@ %@.</translation>
    </message>
    <message>
        <source>The system reported: %@.</source>
        <translation>Le système a signalé : %@.</translation>
    </message>
    <message>
        <source>The system reports this as error %@.</source>
        <translation>Le système signale l’erreur %@.</translation>
    </message>
    <message>
        <source>The system’s privacy protection blocks access to this location.</source>
        <translation>La protection de la vie privée du système bloque l’accès à cet emplacement.</translation>
    </message>
    <message>
        <source>The system’s privacy protection prevents Sorvel from reading %@.</source>
        <translation>La protection de la vie privée du système empêche Sorvel de lire %@.</translation>
    </message>
    <message>
        <source>The tags of %@ could not be changed.</source>
        <translation>Les tags de %@ n’ont pas pu être modifiés.</translation>
    </message>
    <message>
        <source>The transfer ended before %@ was complete; what had arrived is kept as %@ in the same folder on the server.</source>
        <translation>Le transfert s’est arrêté avant que %@ soit complet ; ce qui était arrivé est conservé sous le nom %@ dans le même dossier du serveur.</translation>
    </message>
    <message>
        <source>The update download address is not trusted.</source>
        <translation>L’adresse de téléchargement de la mise à jour n’est pas fiable.</translation>
    </message>
    <message>
        <source>The update manifest is incomplete or has a value of the wrong type: %@</source>
        <translation>Le manifeste de mise à jour est incomplet ou contient une valeur du mauvais type : %@</translation>
    </message>
    <message>
        <source>The update manifest is invalid.</source>
        <translation>Le manifeste de mise à jour n’est pas valide.</translation>
    </message>
    <message>
        <source>The update manifest is larger than 1 MiB.</source>
        <translation>Le manifeste de mise à jour dépasse 1 Mio.</translation>
    </message>
    <message>
        <source>The update manifest is not valid JSON.</source>
        <translation>Le manifeste de mise à jour n’est pas du JSON valide.</translation>
    </message>
    <message>
        <source>The update server did not answer in time.</source>
        <translation>Le serveur de mise à jour n’a pas répondu à temps.</translation>
    </message>
    <message>
        <source>The update server sent more data than the update manifest announces.</source>
        <translation>Le serveur de mise à jour a envoyé plus de données que n’en annonce le manifeste de mise à jour.</translation>
    </message>
    <message>
        <source>The update server sent the request on to an address that is not HTTPS.</source>
        <translation>Le serveur de mise à jour a redirigé la demande vers une adresse qui n’est pas HTTPS.</translation>
    </message>
    <message>
        <source>The update server’s certificate could not be verified.</source>
        <translation>Le certificat du serveur de mise à jour n’a pas pu être vérifié.</translation>
    </message>
    <message>
        <source>The update signature could not be verified.</source>
        <translation>La signature de la mise à jour n’a pas pu être vérifiée.</translation>
    </message>
    <message>
        <source>The update will replace Sorvel in its folder and relaunch the app.</source>
        <translation>La mise à jour remplacera Sorvel dans son dossier et relancera l’application.</translation>
    </message>
    <message>
        <source>The usual causes are an error on the server’s disk, or an item that is not a regular file.</source>
        <translation>Les causes habituelles sont une erreur sur le disque du serveur, ou un élément qui n’est pas un fichier ordinaire.</translation>
    </message>
    <message>
        <source>The usual causes are an item with the same name already there, or the permissions of the folders involved.</source>
        <translation>Les causes habituelles sont un élément du même nom déjà présent, ou les autorisations des dossiers concernés.</translation>
    </message>
    <message>
        <source>The volume %@ has no free inodes left, so no new file or folder can be created on it.</source>
        <translation>Le volume %@ n’a plus d’inode libre : aucun nouveau fichier ni dossier ne peut y être créé.</translation>
    </message>
    <message>
        <source>The volume %@ has no free space left (0 bytes available).</source>
        <translation>Le volume %@ n’a plus d’espace libre (0 octet disponible).</translation>
    </message>
    <message>
        <source>The volume %@ is mounted read-only (for example a read-only bind mount, a disc image or a locked SD card).</source>
        <translation>Le volume %@ est monté en lecture seule (par exemple un montage lié en lecture seule, une image disque ou une carte SD verrouillée).</translation>
    </message>
    <message>
        <source>The volume cannot hold more items.</source>
        <translation>Le volume ne peut pas contenir plus d’éléments.</translation>
    </message>
    <message>
        <source>The volume could not be ejected because it is in use, but no process of yours holds it open (it may be used by a system process).</source>
        <translation>Le volume n’a pas pu être éjecté car il est utilisé, mais aucun de vos processus ne le garde ouvert (il est peut-être utilisé par un processus du système).</translation>
    </message>
    <message>
        <source>The volume could not be ejected: %@</source>
        <translation>Le volume n’a pas pu être éjecté : %@</translation>
    </message>
    <message>
        <source>The volume is full.</source>
        <translation>Le volume est plein.</translation>
    </message>
    <message>
        <source>The volume is in use and cannot be ejected.</source>
        <translation>Le volume est utilisé et ne peut pas être éjecté.</translation>
    </message>
    <message>
        <source>The volume is in use by: %@.</source>
        <translation>Le volume est utilisé par : %@.</translation>
    </message>
    <message>
        <source>The volume is read-only.</source>
        <translation>Le volume est en lecture seule.</translation>
    </message>
    <message>
        <source>The volume is read-only: %@</source>
        <translation>Le volume est en lecture seule : %@</translation>
    </message>
    <message>
        <source>Then change the tags again.</source>
        <translation>Puis modifiez à nouveau les tags.</translation>
    </message>
    <message>
        <source>Then choose Redo again.</source>
        <translation>Puis choisissez à nouveau Rétablir.</translation>
    </message>
    <message>
        <source>Then choose Undo again.</source>
        <translation>Puis choisissez à nouveau Annuler.</translation>
    </message>
    <message>
        <source>Then click Retry Failed Items.</source>
        <translation>Puis cliquez sur Réessayer les éléments en échec.</translation>
    </message>
    <message>
        <source>Then click Retry.</source>
        <translation>Puis cliquez sur Réessayer.</translation>
    </message>
    <message>
        <source>Then compress it again.</source>
        <translation>Puis relancez la compression.</translation>
    </message>
    <message>
        <source>Then connect again.</source>
        <translation>Puis reconnectez-vous.</translation>
    </message>
    <message>
        <source>Then copy it again.</source>
        <translation>Puis relancez la copie.</translation>
    </message>
    <message>
        <source>Then copy them again.</source>
        <translation>Puis relancez la copie.</translation>
    </message>
    <message>
        <source>Then create the folder again.</source>
        <translation>Puis créez à nouveau le dossier.</translation>
    </message>
    <message>
        <source>Then delete it again.</source>
        <translation>Puis relancez la suppression.</translation>
    </message>
    <message>
        <source>Then delete the original again.</source>
        <translation>Puis supprimez à nouveau l’original.</translation>
    </message>
    <message>
        <source>Then delete them again.</source>
        <translation>Puis relancez la suppression.</translation>
    </message>
    <message>
        <source>Then download it again.</source>
        <translation>Puis relancez le téléchargement.</translation>
    </message>
    <message>
        <source>Then download them again.</source>
        <translation>Puis relancez le téléchargement.</translation>
    </message>
    <message>
        <source>Then drop the items again.</source>
        <translation>Puis déposez à nouveau les éléments.</translation>
    </message>
    <message>
        <source>Then eject it again.</source>
        <translation>Puis relancez l’éjection.</translation>
    </message>
    <message>
        <source>Then export the list again.</source>
        <translation>Puis exportez à nouveau la liste.</translation>
    </message>
    <message>
        <source>Then extract it again.</source>
        <translation>Puis relancez l’extraction.</translation>
    </message>
    <message>
        <source>Then move it again.</source>
        <translation>Puis relancez le déplacement.</translation>
    </message>
    <message>
        <source>Then move it to the Trash again.</source>
        <translation>Puis relancez la mise à la corbeille.</translation>
    </message>
    <message>
        <source>Then move them again.</source>
        <translation>Puis relancez le déplacement.</translation>
    </message>
    <message>
        <source>Then move them to the Trash again.</source>
        <translation>Puis relancez la mise à la corbeille.</translation>
    </message>
    <message>
        <source>Then open it again.</source>
        <translation>Puis rouvrez-le.</translation>
    </message>
    <message>
        <source>Then open the folder again.</source>
        <translation>Puis rouvrez le dossier.</translation>
    </message>
    <message>
        <source>Then remove the quarantine again.</source>
        <translation>Puis retirez à nouveau la quarantaine.</translation>
    </message>
    <message>
        <source>Then rename it again.</source>
        <translation>Puis relancez le renommage.</translation>
    </message>
    <message>
        <source>Then send it again.</source>
        <translation>Puis relancez l’envoi.</translation>
    </message>
    <message>
        <source>Then send them again.</source>
        <translation>Puis relancez l’envoi.</translation>
    </message>
    <message>
        <source>There is no folder or item at “%@”.</source>
        <translation>Il n’y a ni dossier ni élément à « %@ ».</translation>
    </message>
    <message>
        <source>There is nothing to do.</source>
        <translation>Il n’y a rien à faire.</translation>
    </message>
    <message>
        <source>There was nothing to do: the items may have been removed meanwhile.</source>
        <translation>Il n’y avait rien à faire : les éléments ont peut-être été retirés entre-temps.</translation>
    </message>
    <message>
        <source>These applications are using it:
%@</source>
        <translation>Ces applications l’utilisent :
%@</translation>
    </message>
    <message>
        <source>These choices apply to Sorvel only: the desktop keeps its own. To add one, you can also use Open With › Always Open With on a file.</source>
        <translation>Ces choix ne valent que pour Sorvel : le bureau garde les siens. Pour en ajouter un, vous pouvez aussi utiliser Ouvrir avec › Toujours ouvrir avec sur un fichier.</translation>
    </message>
    <message>
        <source>These items are on a server, which has no Trash: %@.</source>
        <translation>Ces éléments se trouvent sur un serveur, qui n’a pas de corbeille : %@.</translation>
    </message>
    <message>
        <source>These optimizations only apply to uploads; downloads use the standard path. Changes apply to new connections.</source>
        <translation>Ces optimisations ne s’appliquent qu’aux envois ; les téléchargements suivent la voie normale. Les changements valent pour les nouvelles connexions.</translation>
    </message>
    <message>
        <source>This action cannot be undone.</source>
        <translation>Cette action est irréversible.</translation>
    </message>
    <message>
        <source>This code is reported when some of the items involved may not be changed: their permissions, or a volume that refuses the change.</source>
        <translation>Ce code est signalé quand certains des éléments concernés ne peuvent pas être modifiés : à cause de leurs autorisations, ou d’un volume qui refuse la modification.</translation>
    </message>
    <message>
        <source>This copy of Sorvel cannot update itself: it was not started from a Sorvel folder.</source>
        <translation>Cette copie de Sorvel ne peut pas se mettre à jour : elle n’a pas été lancée depuis un dossier Sorvel.</translation>
    </message>
    <message>
        <source>This copy of Sorvel runs from the folder of an update (%@) and cannot update itself.</source>
        <translation>Cette copie de Sorvel s’exécute depuis le dossier d’une mise à jour (%@) et ne peut pas se mettre à jour.</translation>
    </message>
    <message>
        <source>This copy of Sorvel runs in a Flatpak. Update it through Flatpak or the system’s software updates.</source>
        <translation>Cette copie de Sorvel s’exécute dans un Flatpak. Mettez-la à jour par Flatpak ou par les mises à jour logicielles du système.</translation>
    </message>
    <message>
        <source>This copy of Sorvel was installed by the system’s package manager (%@). Update it through the system’s software updates.</source>
        <translation>Cette copie de Sorvel a été installée par le gestionnaire de paquets du système (%@). Mettez-la à jour par les mises à jour logicielles du système.</translation>
    </message>
    <message>
        <source>This folder could not be read.</source>
        <translation>Ce dossier n’a pas pu être lu.</translation>
    </message>
    <message>
        <source>This folder holds %@. Restore gives them back under visible names; Remove moves them to the Trash.</source>
        <translation>Ce dossier contient %@. Restaurer les rend sous des noms visibles ; Supprimer les met à la corbeille.</translation>
    </message>
    <message>
        <source>This folder on the server holds %@. Restore gives them back under visible names; Remove deletes them.</source>
        <translation>Ce dossier du serveur contient %@. Restaurer les rend sous des noms visibles ; Supprimer les efface.</translation>
    </message>
    <message>
        <source>This folder on the server holds %d files whose uploads did not finish: %@. Delete removes the partial files; Keep leaves them as they are.</source>
        <translation>Ce dossier du serveur contient %d fichiers dont l’envoi n’a pas abouti : %@. Supprimer efface les fichiers partiels ; Garder les laisse tels quels.</translation>
    </message>
    <message>
        <source>This folder on the server holds a file whose upload did not finish: %@. Delete removes the partial file; Keep leaves it as it is.</source>
        <translation>Ce dossier du serveur contient un fichier dont l’envoi n’a pas abouti : %@. Supprimer efface le fichier partiel ; Garder le laisse tel quel.</translation>
    </message>
    <message>
        <source>This is not a folder.</source>
        <translation>Ce n’est pas un dossier.</translation>
    </message>
    <message>
        <source>This location cannot be read with the access the program has.</source>
        <translation>Cet emplacement ne peut pas être lu avec les accès dont dispose le programme.</translation>
    </message>
    <message>
        <source>This location has no Trash. Delete the items instead.</source>
        <translation>Cet emplacement n’a pas de corbeille. Supprimez plutôt les éléments.</translation>
    </message>
    <message>
        <source>This operation will destroy data at the destination</source>
        <translation>Cette opération va détruire des données à la destination</translation>
    </message>
    <message>
        <source>This private key is encrypted.</source>
        <translation>Cette clé privée est chiffrée.</translation>
    </message>
    <message>
        <source>This undocumented code is reported when a copy to a network share or an external disk is interrupted, often by a file the destination refuses (name, size or metadata) or by a lost connection.</source>
        <translation>Ce code non documenté est signalé quand une copie vers un partage réseau ou un disque externe est interrompue, souvent par un fichier que la destination refuse (nom, taille ou métadonnées) ou par une connexion perdue.</translation>
    </message>
    <message>
        <source>This undocumented code is reported when an item cannot be copied as it is to the destination, typically a network share or a disk formatted for Windows, often because of its name or its metadata.</source>
        <translation>Ce code non documenté est signalé quand un élément ne peut pas être copié tel quel vers la destination, typiquement un partage réseau ou un disque formaté pour Windows, souvent à cause de son nom ou de ses métadonnées.</translation>
    </message>
    <message>
        <source>This update requires glibc %@ or later.</source>
        <translation>Cette mise à jour nécessite glibc %@ ou une version ultérieure.</translation>
    </message>
    <message>
        <source>This volume has no Trash: the items on it are deleted immediately.</source>
        <translation>Ce volume n’a pas de corbeille : les éléments qui s’y trouvent sont supprimés immédiatement.</translation>
    </message>
    <message>
        <source>Thumbnail size: %d pt</source>
        <translation>Taille des vignettes : %d pt</translation>
    </message>
    <message>
        <source>Thumbnails</source>
        <translation>Vignettes</translation>
    </message>
    <message>
        <source>Time remaining:</source>
        <translation>Temps restant :</translation>
    </message>
    <message>
        <source>Today, %@</source>
        <translation>Aujourd’hui à %@</translation>
    </message>
    <message>
        <source>Toggle Sidebar</source>
        <translation>Afficher ou masquer la barre latérale</translation>
    </message>
    <message>
        <source>Tomorrow, %@</source>
        <translation>Demain à %@</translation>
    </message>
    <message>
        <source>Too many items in one folder</source>
        <translation>Trop d’éléments dans un même dossier</translation>
    </message>
    <message>
        <source>Too many symbolic links</source>
        <translation>Trop de liens symboliques</translation>
    </message>
    <message>
        <source>Transfer problems %@</source>
        <translation>Problèmes de transfert %@</translation>
    </message>
    <message>
        <source>Transfer speed</source>
        <translation>Vitesse de transfert</translation>
    </message>
    <message>
        <source>Transferring</source>
        <translation>Transfert</translation>
    </message>
    <message>
        <source>Transfers</source>
        <translation>Transferts</translation>
    </message>
    <message>
        <source>Transfers Window</source>
        <translation>Fenêtre des transferts</translation>
    </message>
    <message>
        <source>Treemap</source>
        <translation>Carte proportionnelle</translation>
    </message>
    <message>
        <source>Trust and Connect</source>
        <translation>Faire confiance et se connecter</translation>
    </message>
    <message>
        <source>Try again later; if it keeps failing, ask the server’s administrator.</source>
        <translation>Réessayez plus tard ; si l’échec persiste, demandez à l’administrateur du serveur.</translation>
    </message>
    <message>
        <source>Try again.</source>
        <translation>Réessayez.</translation>
    </message>
    <message>
        <source>Try again; if it happens again, check the disk or the connection, then copy the details to report the problem.</source>
        <translation>Réessayez ; si cela se reproduit, vérifiez le disque ou la connexion, puis copiez les détails pour signaler le problème.</translation>
    </message>
    <message>
        <source>Try again; if it happens again, copy the details and send them to the server’s administrator.</source>
        <translation>Réessayez ; si cela se reproduit, copiez les détails et envoyez-les à l’administrateur du serveur.</translation>
    </message>
    <message>
        <source>Try again; if it happens again, copy the details to report the problem.</source>
        <translation>Réessayez ; si cela se reproduit, copiez les détails pour signaler le problème.</translation>
    </message>
    <message>
        <source>Try again; if it happens again, reconnect to the server.</source>
        <translation>Réessayez ; si cela se reproduit, reconnectez-vous au serveur.</translation>
    </message>
    <message>
        <source>Try again; if it happens again, restart the computer, then copy the details to report the problem.</source>
        <translation>Réessayez ; si cela se reproduit, redémarrez l’ordinateur, puis copiez les détails pour signaler le problème.</translation>
    </message>
    <message>
        <source>Try again; if it keeps failing, connect to the share with another protocol (SMB rather than AFP or NFS).</source>
        <translation>Réessayez ; si l’échec persiste, connectez-vous au partage avec un autre protocole (SMB plutôt qu’AFP ou NFS).</translation>
    </message>
    <message>
        <source>Try again; if it keeps failing, restart the computer.</source>
        <translation>Réessayez ; si l’échec persiste, redémarrez l’ordinateur.</translation>
    </message>
    <message>
        <source>Turn the disk on and reconnect it.</source>
        <translation>Allumez le disque et reconnectez-le.</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Type the key’s passphrase again.</source>
        <translation>Saisissez à nouveau la phrase secrète de la clé.</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Undo %@</source>
        <translation>Annuler %@</translation>
    </message>
    <message>
        <source>Undo cannot put %@ back: another item now stands at its original place.</source>
        <translation>Annuler ne peut pas remettre %@ en place : un autre élément occupe maintenant son emplacement d’origine.</translation>
    </message>
    <message>
        <source>Undo cannot put %@ back: it is no longer in the Trash (the Trash was emptied, or the item was moved).</source>
        <translation>Annuler ne peut pas remettre %@ en place : il n’est plus dans la corbeille (la corbeille a été vidée, ou l’élément a été déplacé).</translation>
    </message>
    <message>
        <source>Unexpected end of file: %@</source>
        <translation>Fin de fichier inattendue : %@</translation>
    </message>
    <message>
        <source>Unexpected error</source>
        <translation>Erreur inattendue</translation>
    </message>
    <message>
        <source>Unfinished item left on the server</source>
        <translation>Élément inachevé laissé sur le serveur</translation>
    </message>
    <message>
        <source>Unfinished items in “%@”</source>
        <translation>Éléments inachevés dans « %@ »</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Inconnue</translation>
    </message>
    <message>
        <source>Unknown server “%@”</source>
        <translation>Serveur inconnu « %@ »</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Déverrouiller</translation>
    </message>
    <message>
        <source>Unlock 1Password, or start the SSH agent.</source>
        <translation>Déverrouillez 1Password, ou lancez l’agent SSH.</translation>
    </message>
    <message>
        <source>Unlock and Retry</source>
        <translation>Déverrouiller et réessayer</translation>
    </message>
    <message>
        <source>Unlock it (the Unlock button).</source>
        <translation>Déverrouillez-le (bouton Déverrouiller).</translation>
    </message>
    <message>
        <source>Unlock the folder (the Unlock button).</source>
        <translation>Déverrouillez le dossier (bouton Déverrouiller).</translation>
    </message>
    <message>
        <source>Unsupported key format: %@</source>
        <translation>Format de clé non pris en charge : %@</translation>
    </message>
    <message>
        <source>Unsupported network protocol: %@</source>
        <translation>Protocole réseau non pris en charge : %@</translation>
    </message>
    <message>
        <source>Unsupported operation: %@</source>
        <translation>Opération non prise en charge : %@</translation>
    </message>
    <message>
        <source>Unusual server error</source>
        <translation>Erreur inhabituelle du serveur</translation>
    </message>
    <message>
        <source>Unusual system error</source>
        <translation>Erreur système inhabituelle</translation>
    </message>
    <message>
        <source>Update check unavailable</source>
        <translation>Recherche de mises à jour indisponible</translation>
    </message>
    <message>
        <source>Update server returned HTTP %@.</source>
        <translation>Le serveur de mise à jour a répondu HTTP %@.</translation>
    </message>
    <message>
        <source>Update the server’s SSH software, or ask its administrator.</source>
        <translation>Mettez à jour le logiciel SSH du serveur, ou demandez à son administrateur.</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Mises à jour</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Envoyer</translation>
    </message>
    <message>
        <source>Uploads</source>
        <translation>Envois</translation>
    </message>
    <message>
        <source>Use Sorvel instead of the desktop&apos;s file manager to show files</source>
        <translation>Utiliser Sorvel au lieu du gestionnaire de fichiers du bureau pour afficher les fichiers</translation>
    </message>
    <message>
        <source>Use System Default (%@)</source>
        <translation>Utiliser l’application par défaut du système (%@)</translation>
    </message>
    <message>
        <source>Use a key in OpenSSH format (export it again from the application that created it).</source>
        <translation>Utilisez une clé au format OpenSSH (exportez-la à nouveau depuis l’application qui l’a créée).</translation>
    </message>
    <message>
        <source>Use another copy of the file if you have one (for example a backup), and check the disk with the desktop’s disk utility.</source>
        <translation>Utilisez une autre copie du fichier si vous en avez une (une sauvegarde par exemple), et vérifiez le disque avec l’utilitaire de disques du bureau.</translation>
    </message>
    <message>
        <source>Use another copy of the file if you have one (for example a backup), or ask the server’s administrator to check its disk.</source>
        <translation>Utilisez une autre copie du fichier si vous en avez une (une sauvegarde par exemple), ou demandez à l’administrateur du serveur de vérifier son disque.</translation>
    </message>
    <message>
        <source>Use the Desktop&apos;s Default</source>
        <translation>Utiliser l’application par défaut du bureau</translation>
    </message>
    <message>
        <source>Used to list the computers of your network that share files in the sidebar.</source>
        <translation>Sert à lister dans la barre latérale les ordinateurs de votre réseau qui partagent des fichiers.</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Utilisateur</translation>
    </message>
    <message>
        <source>Verifying signature and integrity…</source>
        <translation>Vérification de la signature et de l’intégrité…</translation>
    </message>
    <message>
        <source>Version %@</source>
        <translation>Version %@</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>Vidéos</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Présentation</translation>
    </message>
    <message>
        <source>Views</source>
        <translation>Présentation</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>WARNING: the key of “%@” has changed!</source>
        <translation>ATTENTION : la clé de « %@ » a changé !</translation>
    </message>
    <message>
        <source>Wait until it is free, or ask the server’s administrator.</source>
        <translation>Attendez qu’il soit libre, ou demandez à l’administrateur du serveur.</translation>
    </message>
    <message>
        <source>Waiting for your decision</source>
        <translation>En attente de votre décision</translation>
    </message>
    <message>
        <source>Waiting for your decision — %d%% complete</source>
        <translation>En attente de votre décision — %d %% terminé</translation>
    </message>
    <message>
        <source>Warnings</source>
        <translation>Avertissements</translation>
    </message>
    <message>
        <source>What takes up space on this disk?</source>
        <translation>Qu’est-ce qui occupe de l’espace sur ce disque ?</translation>
    </message>
    <message>
        <source>What to Scan</source>
        <translation>À analyser</translation>
    </message>
    <message>
        <source>What’s new</source>
        <translation>Nouveautés</translation>
    </message>
    <message>
        <source>When the logs reach this size, the oldest days are deleted first.</source>
        <translation>Quand les journaux atteignent cette taille, les jours les plus anciens sont supprimés en premier.</translation>
    </message>
    <message>
        <source>Where</source>
        <translation>Emplacement</translation>
    </message>
    <message>
        <source>Where from</source>
        <translation>Provenance</translation>
    </message>
    <message>
        <source>Which App Is Using This?</source>
        <translation>Quelle application l’utilise ?</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Fenêtre</translation>
    </message>
    <message>
        <source>Works with the system agent and 1Password’s SSH agent.</source>
        <translation>Fonctionne avec l’agent du système et l’agent SSH de 1Password.</translation>
    </message>
    <message>
        <source>Write access</source>
        <translation>Accès en écriture</translation>
    </message>
    <message>
        <source>Write access is granted by an access control list.</source>
        <translation>L’accès en écriture est accordé par une liste de contrôle d’accès.</translation>
    </message>
    <message>
        <source>Writing %@ into %@ was refused.</source>
        <translation>L’écriture de %@ dans %@ a été refusée.</translation>
    </message>
    <message>
        <source>Writing the destination</source>
        <translation>Écriture de la destination</translation>
    </message>
    <message>
        <source>Wrong passphrase</source>
        <translation>Phrase secrète incorrecte</translation>
    </message>
    <message>
        <source>Wrong passphrase. Try again.</source>
        <translation>Phrase secrète incorrecte. Réessayez.</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Jaune</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>Yesterday, %@</source>
        <translation>Hier à %@</translation>
    </message>
    <message>
        <source>You can add items to this folder.</source>
        <translation>Vous pouvez ajouter des éléments à ce dossier.</translation>
    </message>
    <message>
        <source>You can delete it, or send the items again.</source>
        <translation>Vous pouvez le supprimer, ou envoyer de nouveau les éléments.</translation>
    </message>
    <message>
        <source>You can delete it.</source>
        <translation>Vous pouvez le supprimer.</translation>
    </message>
    <message>
        <source>You can delete this item.</source>
        <translation>Vous pouvez supprimer cet élément.</translation>
    </message>
    <message>
        <source>You can modify this item.</source>
        <translation>Vous pouvez modifier cet élément.</translation>
    </message>
    <message>
        <source>You can rename or move this item.</source>
        <translation>Vous pouvez renommer ou déplacer cet élément.</translation>
    </message>
    <message>
        <source>You cannot add items to this folder.</source>
        <translation>Vous ne pouvez pas ajouter d’éléments à ce dossier.</translation>
    </message>
    <message>
        <source>You cannot delete this item.</source>
        <translation>Vous ne pouvez pas supprimer cet élément.</translation>
    </message>
    <message>
        <source>You cannot modify this item.</source>
        <translation>Vous ne pouvez pas modifier cet élément.</translation>
    </message>
    <message>
        <source>You cannot rename or move this item.</source>
        <translation>Vous ne pouvez pas renommer ni déplacer cet élément.</translation>
    </message>
    <message>
        <source>You do not have write permission on the folder %@.</source>
        <translation>Vous n’avez pas l’autorisation d’écrire dans le dossier %@.</translation>
    </message>
    <message>
        <source>You do not have write permission on the item.</source>
        <translation>Vous n’avez pas l’autorisation de modifier l’élément.</translation>
    </message>
    <message>
        <source>You may not change the contents of the folder %@: it belongs to “%@” and its permissions are %@; you are “%@”.</source>
        <translation>Vous ne pouvez pas modifier le contenu du dossier %@ : il appartient à « %@ » et ses autorisations sont %@ ; vous êtes « %@ ».</translation>
    </message>
    <message>
        <source>You own %@, but its permissions (%@) do not let you read it.</source>
        <translation>Vous êtes propriétaire de %@, mais ses autorisations (%@) ne vous permettent pas de le lire.</translation>
    </message>
    <message>
        <source>You own the folder %@, but its permissions (%@) do not let you open it.</source>
        <translation>Vous êtes propriétaire du dossier %@, mais ses autorisations (%@) ne vous permettent pas de l’ouvrir.</translation>
    </message>
    <message>
        <source>Your storage quota on the destination is used up: the disk may still have free space, but your account cannot use more.</source>
        <translation>Votre quota de stockage sur la destination est épuisé : le disque a peut-être encore de l’espace libre, mais votre compte ne peut pas en utiliser davantage.</translation>
    </message>
    <message>
        <source>Your storage quota on the server is used up.</source>
        <translation>Votre quota de stockage sur le serveur est épuisé.</translation>
    </message>
    <message>
        <source>Your storage quota on this disk is used up: the disk may still have free space, but your account cannot use more.</source>
        <translation>Votre quota de stockage sur ce disque est épuisé : le disque a peut-être encore de l’espace libre, mais votre compte ne peut pas en utiliser davantage.</translation>
    </message>
    <message>
        <source>Your storage quota on “%@” is used up: the disk may still have free space, but your account cannot use more.</source>
        <translation>Votre quota de stockage sur « %@ » est épuisé : le disque a peut-être encore de l’espace libre, mais votre compte ne peut pas en utiliser davantage.</translation>
    </message>
    <message>
        <source>a partial file of a copy that did not finish</source>
        <translation>un fichier partiel d’une copie inachevée</translation>
    </message>
    <message>
        <source>a partial folder of a copy that did not finish</source>
        <translation>un dossier partiel d’une copie inachevée</translation>
    </message>
    <message>
        <source>an item set aside by a replacement that did not finish</source>
        <translation>un élément mis de côté par un remplacement inachevé</translation>
    </message>
    <message>
        <source>as List</source>
        <translation>par liste</translation>
    </message>
    <message>
        <source>as Thumbnails</source>
        <translation>par vignettes</translation>
    </message>
    <message>
        <source>channel closed</source>
        <translation>canal fermé</translation>
    </message>
    <message>
        <source>channel closed by server</source>
        <translation>canal fermé par le serveur</translation>
    </message>
    <message>
        <source>channel closed without exit status</source>
        <translation>canal fermé sans code de sortie</translation>
    </message>
    <message>
        <source>closed by client</source>
        <translation>fermée par le client</translation>
    </message>
    <message>
        <source>connection closed</source>
        <translation>connexion fermée</translation>
    </message>
    <message>
        <source>connection closed before identification</source>
        <translation>connexion fermée avant l’identification</translation>
    </message>
    <message>
        <source>connection closed by server</source>
        <translation>connexion fermée par le serveur</translation>
    </message>
    <message>
        <source>connection setup cancelled</source>
        <translation>établissement de la connexion annulé</translation>
    </message>
    <message>
        <source>create items in</source>
        <translation>créer des éléments dans</translation>
    </message>
    <message>
        <source>delete</source>
        <translation>supprimer</translation>
    </message>
    <message>
        <source>during the compression</source>
        <translation>pendant la compression</translation>
    </message>
    <message>
        <source>during the copy</source>
        <translation>pendant la copie</translation>
    </message>
    <message>
        <source>during the deletion</source>
        <translation>pendant la suppression</translation>
    </message>
    <message>
        <source>during the download</source>
        <translation>pendant le téléchargement</translation>
    </message>
    <message>
        <source>during the extraction</source>
        <translation>pendant l’extraction</translation>
    </message>
    <message>
        <source>during the move</source>
        <translation>pendant le déplacement</translation>
    </message>
    <message>
        <source>during the upload</source>
        <translation>pendant l’envoi</translation>
    </message>
    <message>
        <source>it answered with unexpected text</source>
        <translation>il a répondu par un texte inattendu</translation>
    </message>
    <message>
        <source>it did not run Sorvel’s command; the account is probably limited to SFTP</source>
        <translation>il n’a pas exécuté la commande de Sorvel ; le compte est probablement limité à SFTP</translation>
    </message>
    <message>
        <source>it does not allow running commands</source>
        <translation>il ne permet pas d’exécuter des commandes</translation>
    </message>
    <message>
        <source>local</source>
        <translation>local</translation>
    </message>
    <message>
        <source>md</source>
        <translation>md</translation>
    </message>
    <message>
        <source>modify</source>
        <translation>modifier</translation>
    </message>
    <message>
        <source>none</source>
        <translation>aucune</translation>
    </message>
    <message>
        <source>nothing</source>
        <translation>rien</translation>
    </message>
    <message>
        <source>parallel</source>
        <translation>parallèle</translation>
    </message>
    <message>
        <source>pid %d</source>
        <translation>pid %d</translation>
    </message>
    <message>
        <source>rename</source>
        <translation>renommer</translation>
    </message>
    <message>
        <source>running Sorvel’s command failed</source>
        <translation>l’exécution de la commande de Sorvel a échoué</translation>
    </message>
    <message>
        <source>scanned %@</source>
        <translation>analysé le %@</translation>
    </message>
    <message>
        <source>server</source>
        <translation>serveur</translation>
    </message>
    <message>
        <source>standard</source>
        <translation>standard</translation>
    </message>
    <message>
        <source>tar is not installed there</source>
        <translation>tar n’y est pas installé</translation>
    </message>
    <message>
        <source>tar is not installed there: “%@”</source>
        <translation>tar n’y est pas installé : « %@ »</translation>
    </message>
    <message>
        <source>tar pipe</source>
        <translation>tube tar</translation>
    </message>
    <message>
        <source>tar stopped on the server before the end of the transfer</source>
        <translation>tar s’est arrêté sur le serveur avant la fin du transfert</translation>
    </message>
    <message>
        <source>tar stopped on the server before the end of the transfer: “%@”</source>
        <translation>tar s’est arrêté sur le serveur avant la fin du transfert : « %@ »</translation>
    </message>
    <message>
        <source>tar stopped on the server with exit status %lld</source>
        <translation>tar s’est arrêté sur le serveur avec le code de sortie %lld</translation>
    </message>
    <message>
        <source>tar stopped on the server with exit status %lld: “%@”</source>
        <translation>tar s’est arrêté sur le serveur avec le code de sortie %lld : « %@ »</translation>
    </message>
    <message>
        <source>the disk</source>
        <translation>le disque</translation>
    </message>
    <message>
        <source>the item was changed or removed on the server</source>
        <translation>l’élément a été modifié ou retiré sur le serveur</translation>
    </message>
    <message>
        <source>the network is unavailable</source>
        <translation>le réseau est indisponible</translation>
    </message>
    <message>
        <source>the server</source>
        <translation>le serveur</translation>
    </message>
    <message>
        <source>the server %@</source>
        <translation>le serveur %@</translation>
    </message>
    <message>
        <source>the server ended the session</source>
        <translation>le serveur a mis fin à la session</translation>
    </message>
    <message>
        <source>the server ended the session (%@)</source>
        <translation>le serveur a mis fin à la session (%@)</translation>
    </message>
    <message>
        <source>the server stopped responding</source>
        <translation>le serveur a cessé de répondre</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>erreur inconnue</translation>
    </message>
    <message>
        <source>untitled folder</source>
        <translation>dossier sans titre</translation>
    </message>
    <message>
        <source>while changing the tags</source>
        <translation>lors de la modification des tags</translation>
    </message>
    <message>
        <source>while connecting</source>
        <translation>lors de la connexion</translation>
    </message>
    <message>
        <source>while connecting to the share</source>
        <translation>lors de la connexion au partage</translation>
    </message>
    <message>
        <source>while creating the folder</source>
        <translation>lors de la création du dossier</translation>
    </message>
    <message>
        <source>while ejecting</source>
        <translation>lors de l’éjection</translation>
    </message>
    <message>
        <source>while exporting</source>
        <translation>lors de l’export</translation>
    </message>
    <message>
        <source>while moving to the Trash</source>
        <translation>lors de la mise à la corbeille</translation>
    </message>
    <message>
        <source>while opening it</source>
        <translation>lors de son ouverture</translation>
    </message>
    <message>
        <source>while opening the folder</source>
        <translation>lors de l’ouverture du dossier</translation>
    </message>
    <message>
        <source>while receiving the dropped items</source>
        <translation>lors de la réception des éléments déposés</translation>
    </message>
    <message>
        <source>while redoing</source>
        <translation>lors du rétablissement</translation>
    </message>
    <message>
        <source>while removing the quarantine</source>
        <translation>lors du retrait de la quarantaine</translation>
    </message>
    <message>
        <source>while renaming</source>
        <translation>lors du renommage</translation>
    </message>
    <message>
        <source>while the folder was shown</source>
        <translation>pendant l’affichage du dossier</translation>
    </message>
    <message>
        <source>while undoing</source>
        <translation>lors de l’annulation</translation>
    </message>
    <message>
        <source>“%@”</source>
        <translation>« %@ »</translation>
    </message>
    <message>
        <source>“%@” and “%@” cannot both exist here.</source>
        <translation>« %@ » et « %@ » ne peuvent pas exister tous deux ici.</translation>
    </message>
    <message>
        <source>“%@” cannot be ejected.</source>
        <translation>« %@ » ne peut pas être éjecté.</translation>
    </message>
    <message>
        <source>“%@” cannot be moved to the Trash. Undoing would delete it permanently.</source>
        <translation>« %@ » ne peut pas être mis à la corbeille. Annuler le supprimerait définitivement.</translation>
    </message>
    <message>
        <source>“%@” cannot be placed inside itself.</source>
        <translation>« %@ » ne peut pas être placé dans lui-même.</translation>
    </message>
    <message>
        <source>“%@” cannot lock files, which this operation needs.</source>
        <translation>« %@ » ne peut pas verrouiller de fichiers, ce dont cette opération a besoin.</translation>
    </message>
    <message>
        <source>“%@” changed while it was being moved, and was kept.</source>
        <translation>« %@ » a été modifié pendant son déplacement, et a été conservé.</translation>
    </message>
    <message>
        <source>“%@” contains “/” or “:”.</source>
        <translation>« %@ » contient « / » ou « : ».</translation>
    </message>
    <message>
        <source>“%@” could not be copied</source>
        <translation>« %@ » n’a pas pu être copié</translation>
    </message>
    <message>
        <source>“%@” could not be forgotten: %@</source>
        <translation>« %@ » n’a pas pu être oublié : %@</translation>
    </message>
    <message>
        <source>“%@” could not be forgotten: it is no longer in the file.</source>
        <translation>« %@ » n’a pas pu être oublié : il n’est plus dans le fichier.</translation>
    </message>
    <message>
        <source>“%@” could not be moved</source>
        <translation>« %@ » n’a pas pu être déplacé</translation>
    </message>
    <message>
        <source>“%@” could not be replaced whole; the item that stood there is kept as “%@”.</source>
        <translation>« %@ » n’a pas pu être remplacé d’un seul tenant ; l’élément qui s’y trouvait est conservé sous le nom « %@ ».</translation>
    </message>
    <message>
        <source>“%@” could not delete %@: this usually means a damaged area of the disk (bad sector), or a cable or connection problem.</source>
        <translation>« %@ » n’a pas pu supprimer %@ : cela indique en général une zone endommagée du disque (secteur défectueux), ou un problème de câble ou de connexion.</translation>
    </message>
    <message>
        <source>“%@” could not get its name back</source>
        <translation>« %@ » n’a pas pu retrouver son nom</translation>
    </message>
    <message>
        <source>“%@” could not read %@: this usually means a damaged area of the disk (bad sector), or a cable or connection problem.</source>
        <translation>« %@ » n’a pas pu lire %@ : cela indique en général une zone endommagée du disque (secteur défectueux), ou un problème de câble ou de connexion.</translation>
    </message>
    <message>
        <source>“%@” could not write %@: this usually means a damaged area of the disk (bad sector), or a cable or connection problem.</source>
        <translation>« %@ » n’a pas pu écrire %@ : cela indique en général une zone endommagée du disque (secteur défectueux), ou un problème de câble ou de connexion.</translation>
    </message>
    <message>
        <source>“%@” has no Trash: the items on it are deleted immediately.</source>
        <translation>« %@ » n’a pas de corbeille : les éléments qui s’y trouvent sont supprimés immédiatement.</translation>
    </message>
    <message>
        <source>“%@” is connected over Wi-Fi</source>
        <translation>« %@ » est connecté par le Wi-Fi</translation>
    </message>
    <message>
        <source>“%@” is full (free: %@).</source>
        <translation>« %@ » est plein (libre : %@).</translation>
    </message>
    <message>
        <source>“%@” is full.</source>
        <translation>« %@ » est plein.</translation>
    </message>
    <message>
        <source>“%@” is in use</source>
        <translation>« %@ » est utilisé</translation>
    </message>
    <message>
        <source>“%@” is mounted read-only (for example a disk image, a locked SD card or a disk with errors), so nothing can be deleted from it.</source>
        <translation>« %@ » est monté en lecture seule (par exemple une image disque, une carte SD verrouillée ou un disque comportant des erreurs) : rien ne peut y être supprimé.</translation>
    </message>
    <message>
        <source>“%@” is mounted read-only (for example a disk image, a locked SD card or a disk with errors), so nothing can be written to it.</source>
        <translation>« %@ » est monté en lecture seule (par exemple une image disque, une carte SD verrouillée ou un disque comportant des erreurs) : rien ne peut y être écrit.</translation>
    </message>
    <message>
        <source>“%@” is not a server address Sorvel can connect to. Type it as smb://server/share, afp://, nfs://, ftp:// or https:// (WebDAV).</source>
        <translation>« %@ » n’est pas une adresse de serveur à laquelle Sorvel peut se connecter. Saisissez-la sous la forme smb://serveur/partage, afp://, nfs://, ftp:// ou https:// (WebDAV).</translation>
    </message>
    <message>
        <source>“%@” is not a supported archive.</source>
        <translation>« %@ » n’est pas une archive prise en charge.</translation>
    </message>
    <message>
        <source>“%@” is not a valid name.</source>
        <translation>« %@ » n’est pas un nom valide.</translation>
    </message>
    <message>
        <source>“%@” is on a server, which has no Trash.</source>
        <translation>« %@ » se trouve sur un serveur, qui n’a pas de corbeille.</translation>
    </message>
    <message>
        <source>“%@” is so full that the deletion of %@ could not be recorded.</source>
        <translation>« %@ » est si plein que la suppression de %@ n’a pas pu être enregistrée.</translation>
    </message>
    <message>
        <source>“%@” is so full that the system cannot even record the deletion of %@: a copy-on-write disk (%@) needs a little free space to delete.</source>
        <translation>« %@ » est si plein que le système ne peut même pas enregistrer la suppression de %@ : un disque à copie sur écriture (%@) a besoin d’un peu d’espace libre pour supprimer.</translation>
    </message>
    <message>
        <source>“%@” keeps a hidden name</source>
        <translation>« %@ » garde un nom masqué</translation>
    </message>
    <message>
        <source>“%@” ran out of space %@ (free now: %@).</source>
        <translation>« %@ » a manqué d’espace %@ (libre maintenant : %@).</translation>
    </message>
    <message>
        <source>“%@” still has free space, but it cannot hold any more files: its table of files is full.</source>
        <translation>« %@ » a encore de l’espace libre, mais ne peut plus contenir de fichiers : sa table des fichiers est pleine.</translation>
    </message>
    <message>
        <source>“%@” was changed</source>
        <translation>« %@ » a été modifié</translation>
    </message>
    <message>
        <source>“%@” was disconnected or ejected %@.</source>
        <translation>« %@ » a été déconnecté ou éjecté %@.</translation>
    </message>
    <message>
        <source>“%@” was left alone</source>
        <translation>« %@ » a été laissé tel quel</translation>
    </message>
    <message>
        <source>“%@” was not extracted: its member “%@” would be written outside the destination folder.</source>
        <translation>« %@ » n’a pas été extrait : son membre « %@ » serait écrit hors du dossier de destination.</translation>
    </message>
    <message>
        <source>“%@” was not found after an interrupted rename</source>
        <translation>« %@ » est introuvable après un renommage interrompu</translation>
    </message>
    <message>
        <source>“%@” was replaced permanently (no Trash on that volume).</source>
        <translation>« %@ » a été remplacé définitivement (pas de corbeille sur ce volume).</translation>
    </message>
    <message>
        <source>“%@” was turned off or went to sleep %@.</source>
        <translation>« %@ » a été éteint ou s’est mis en veille %@.</translation>
    </message>
    <message>
        <source>“Show in folder” in other apps then opens Sorvel. Apps already open use it after they are relaunched.</source>
        <translation>« Afficher dans le dossier » dans les autres apps ouvre alors Sorvel. Les apps déjà ouvertes l’utilisent après leur redémarrage.</translation>
    </message>
</context>
</TS>

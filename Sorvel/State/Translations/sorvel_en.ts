<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Sorvel</name>
    <message numerus="yes">
        <source>%@ / %@ items</source>
        <translation>
            <numerusform>%@ / %@ item</numerusform>
            <numerusform>%@ / %@ items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ bytes</source>
        <translation>
            <numerusform>%@ byte</numerusform>
            <numerusform>%@ bytes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ bytes (%@ on disk)</source>
        <translation>
            <numerusform>%@ byte (%@ on disk)</numerusform>
            <numerusform>%@ bytes (%@ on disk)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ files will be overwritten</source>
        <translation>
            <numerusform>%@ file will be overwritten</numerusform>
            <numerusform>%@ files will be overwritten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ folders replaced</source>
        <translation>
            <numerusform>%@ folder replaced</numerusform>
            <numerusform>%@ folders replaced</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ in %@ items, read in %@</source>
        <translation>
            <numerusform>%@ in %@ item, read in %@</numerusform>
            <numerusform>%@ in %@ items, read in %@</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items</source>
        <translation>
            <numerusform>%@ item</numerusform>
            <numerusform>%@ items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items cannot be moved to the Trash. Undoing would delete them permanently.</source>
        <translation>
            <numerusform>%@ item cannot be moved to the Trash. Undoing would delete it permanently.</numerusform>
            <numerusform>%@ items cannot be moved to the Trash. Undoing would delete them permanently.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items could not be read; their space is not counted in the folders.</source>
        <translation>
            <numerusform>%@ item could not be read; its space is not counted in the folders.</numerusform>
            <numerusform>%@ items could not be read; their space is not counted in the folders.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items deleted</source>
        <translation>
            <numerusform>%@ item deleted</numerusform>
            <numerusform>%@ items deleted</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items in “%@”</source>
        <translation>
            <numerusform>%@ item in “%@”</numerusform>
            <numerusform>%@ items in “%@”</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items moved to the Trash</source>
        <translation>
            <numerusform>%@ item moved to the Trash</numerusform>
            <numerusform>%@ items moved to the Trash</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items were not copied.</source>
        <translation>
            <numerusform>%@ item was not copied.</numerusform>
            <numerusform>%@ items were not copied.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items were not deleted.</source>
        <translation>
            <numerusform>%@ item was not deleted.</numerusform>
            <numerusform>%@ items were not deleted.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items were not downloaded.</source>
        <translation>
            <numerusform>%@ item was not downloaded.</numerusform>
            <numerusform>%@ items were not downloaded.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items were not moved to the Trash.</source>
        <translation>
            <numerusform>%@ item was not moved to the Trash.</numerusform>
            <numerusform>%@ items were not moved to the Trash.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items were not moved.</source>
        <translation>
            <numerusform>%@ item was not moved.</numerusform>
            <numerusform>%@ items were not moved.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ items were not sent.</source>
        <translation>
            <numerusform>%@ item was not sent.</numerusform>
            <numerusform>%@ items were not sent.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ rows</source>
        <translation>
            <numerusform>%@ row</numerusform>
            <numerusform>%@ rows</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ selected</source>
        <translation>
            <numerusform>%@ selected</numerusform>
            <numerusform>%@ selected</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ smaller items (%@)</source>
        <translation>
            <numerusform>%@ smaller item (%@)</numerusform>
            <numerusform>%@ smaller items (%@)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%d operation(s)</source>
        <translation>
            <numerusform>%d operation</numerusform>
            <numerusform>%d operations</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%d operation(s) in progress</source>
        <translation>
            <numerusform>%d operation in progress</numerusform>
            <numerusform>%d operations in progress</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%d problem(s)</source>
        <translation>
            <numerusform>%d problem</numerusform>
            <numerusform>%d problems</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>(including %@ newer ones)</source>
        <translation>
            <numerusform>(including %@ newer)</numerusform>
            <numerusform>(including %@ newer ones)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>: %@ items lost</source>
        <translation>
            <numerusform>: %@ item lost</numerusform>
            <numerusform>: %@ items lost</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Apply to the %d remaining conflicts</source>
        <translation>
            <numerusform>Apply to the %d remaining conflict</numerusform>
            <numerusform>Apply to the %d remaining conflicts</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Cannot rename %d items</source>
        <translation>
            <numerusform>Cannot rename %d item</numerusform>
            <numerusform>Cannot rename %d items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Compressing %d items</source>
        <translation>
            <numerusform>Compressing %d item</numerusform>
            <numerusform>Compressing %d items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Copying %@ items again</source>
        <translation>
            <numerusform>Copying %@ item again</numerusform>
            <numerusform>Copying %@ items again</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Copying %@ items from “%@” to “%@”</source>
        <translation>
            <numerusform>Copying %@ item from “%@” to “%@”</numerusform>
            <numerusform>Copying %@ items from “%@” to “%@”</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Copying %@ items to “%@”</source>
        <translation>
            <numerusform>Copying %@ item to “%@”</numerusform>
            <numerusform>Copying %@ items to “%@”</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Deleting %@ items</source>
        <translation>
            <numerusform>Deleting %@ item</numerusform>
            <numerusform>Deleting %@ items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Deleting %@ items from “%@”</source>
        <translation>
            <numerusform>Deleting %@ item from “%@”</numerusform>
            <numerusform>Deleting %@ items from “%@”</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Does again what failed (%@ items), where it was to go.</source>
        <translation>
            <numerusform>Does again what failed (%@ item), where it was to go.</numerusform>
            <numerusform>Does again what failed (%@ items), where it was to go.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Done with %d problem(s)</source>
        <translation>
            <numerusform>Done with %d problem</numerusform>
            <numerusform>Done with %d problems</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Folder replaced — %d items lost</source>
        <translation>
            <numerusform>Folder replaced — %d item lost</numerusform>
            <numerusform>Folder replaced — %d items lost</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Keep the last %d analyses for comparison</source>
        <translation>
            <numerusform>Keep the last %d analysis for comparison</numerusform>
            <numerusform>Keep the last %d analyses for comparison</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moving %@ items again</source>
        <translation>
            <numerusform>Moving %@ item again</numerusform>
            <numerusform>Moving %@ items again</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moving %@ items from “%@” to “%@”</source>
        <translation>
            <numerusform>Moving %@ item from “%@” to “%@”</numerusform>
            <numerusform>Moving %@ items from “%@” to “%@”</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moving %@ items to the Trash</source>
        <translation>
            <numerusform>Moving %@ item to the Trash</numerusform>
            <numerusform>Moving %@ items to the Trash</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moving %@ items to “%@”</source>
        <translation>
            <numerusform>Moving %@ item to “%@”</numerusform>
            <numerusform>Moving %@ items to “%@”</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Show the %@ Items</source>
        <translation>
            <numerusform>Show the %@ Item</numerusform>
            <numerusform>Show the %@ Items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Switch to tar pipe from %d items</source>
        <translation>
            <numerusform>Switch to tar pipe from %d item</numerusform>
            <numerusform>Switch to tar pipe from %d items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The folder %@ still holds %@ items on the server, so it could not be deleted.</source>
        <translation>
            <numerusform>The folder %@ still holds %@ item on the server, so it could not be deleted.</numerusform>
            <numerusform>The folder %@ still holds %@ items on the server, so it could not be deleted.</numerusform>
        </translation>
    </message>
</context>
</TS>

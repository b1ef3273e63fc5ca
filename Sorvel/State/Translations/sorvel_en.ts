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
        <source>%@ items could not be read; their space is not counted in the folders.</source>
        <translation>
            <numerusform>%@ item could not be read; its space is not counted in the folders.</numerusform>
            <numerusform>%@ items could not be read; their space is not counted in the folders.</numerusform>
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
        <source>%@ rows</source>
        <translation>
            <numerusform>%@ row</numerusform>
            <numerusform>%@ rows</numerusform>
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
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Sorvel</name>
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
        <source>Folder replaced — %d items lost</source>
        <translation>
            <numerusform>Folder replaced — %d item lost</numerusform>
            <numerusform>Folder replaced — %d items lost</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moving %@ items again</source>
        <translation>
            <numerusform>Moving %@ item again</numerusform>
            <numerusform>Moving %@ items again</numerusform>
        </translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>AskMessageWindow</name>
    <message>
        <source>確認</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>Tokiwaza改訂プログラム</source>
        <translation>Tokiwaza Revision Program</translation>
    </message>
    <message>
        <source>いいえ</source>
        <translation>No</translation>
    </message>
    <message>
        <source>はい</source>
        <translation>Yes</translation>
    </message>
</context>
<context>
    <name>EndWindow</name>
    <message>
        <source>改訂の終了</source>
        <translation>Revision finished</translation>
    </message>
    <message>
        <source>改訂が正常に終了しました。「再起動」ボタンを押すと、システムを再起動します。</source>
        <translation>The revision finished successfully. Press &quot;Restart&quot; to restart the system.</translation>
    </message>
    <message>
        <source>Tokiwaza改訂プログラム</source>
        <translation>Tokiwaza Revision Program</translation>
    </message>
    <message>
        <source>改訂が終了しました</source>
        <translation>The revision has finished</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>再起動</source>
        <translation>Restart</translation>
    </message>
</context>
<context>
    <name>FontListWindow</name>
    <message>
        <source>見つかったフォント</source>
        <translation>Fonts found</translation>
    </message>
    <message>
        <source>見つかったフォントファイルの一覧です。「改訂」ボタンを押すと、改訂を始めます。</source>
        <translation>The list of the font files found. Press &quot;Revise&quot; to start the revision.</translation>
    </message>
    <message>
        <source>Tokiwaza改訂プログラム</source>
        <translation>Tokiwaza Revision Program</translation>
    </message>
    <message>
        <source>改訂するフォント</source>
        <translation>Fonts to revise</translation>
    </message>
    <message>
        <source>次のフォントが見つかりました。
「改訂」ボタンを押すと、これらのフォントの改訂を始めます。</source>
        <translation>The following fonts were found.
Press &quot;Revise&quot; to start revising them.</translation>
    </message>
    <message>
        <source>見つかったフォントファイル</source>
        <translation>Font files found</translation>
    </message>
    <message>
        <source>改訂するフォントファイルの場所の一覧です。</source>
        <translation>The locations of the font files to revise.</translation>
    </message>
    <message>
        <source>見つかったフォントファイル（%2 件中 %1 件目）</source>
        <translation>Font file found (%1 of %2)</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>改訂</source>
        <translation>Revise</translation>
    </message>
</context>
<context>
    <name>MainCtrl</name>
    <message>
        <source>フォントの改訂をを中止します。

中止する場合は、”はい”ボタン、
中止しない場合は、”いいえ”ボタンを押してください。</source>
        <translation>The revision of the fonts will be stopped.

To stop, press &quot;Yes&quot;;
to go on, press &quot;No&quot;.</translation>
    </message>
    <message>
        <source>改訂対象となるフォントが存在しません。
改訂を開始できません</source>
        <translation>There is no font to revise.
The revision cannot start.</translation>
    </message>
    <message>
        <source>Tokiwaza R/M/Bの検索を終了します。
よろしいですか？
中止する場合は、”はい”ボタン、
中止しない場合は、”いいえ”ボタンを押してください。</source>
        <translation>The search for Tokiwaza R/M/B will end.
Are you sure?
To stop, press &quot;Yes&quot;;
to go on, press &quot;No&quot;.</translation>
    </message>
    <message>
        <source>Tokiwaza R/M/Bの改訂が正常に終了しました。
改訂したフォントを有効にするために、システムを再起動します。
よろしいですか？</source>
        <translation>The revision of Tokiwaza R/M/B finished successfully.
The system will restart so that the revised fonts take effect.
Do you want to restart now?</translation>
    </message>
    <message>
        <source>管理者の認証が行われなかったため、フォントは改訂されていません。
Tokiwaza R/M/Bの改訂を中止しました。</source>
        <translation>The fonts were not revised because the administrator authentication did not take place.
The revision of Tokiwaza R/M/B was stopped.</translation>
    </message>
    <message>
        <source>管理者の権限での改訂が認められなかったため、フォントは改訂されていません。
Tokiwaza R/M/Bの改訂を中止しました。</source>
        <translation>The fonts were not revised because revising them with administrator rights was not permitted.
The revision of Tokiwaza R/M/B was stopped.</translation>
    </message>
    <message>
        <source>管理者の権限で改訂するためのプログラム（pkexec）を起動できなかったため、フォントは改訂されていません。
Tokiwaza R/M/Bの改訂を中止しました。</source>
        <translation>The fonts were not revised because the program that revises them with administrator rights (pkexec) could not be started.
The revision of Tokiwaza R/M/B was stopped.</translation>
    </message>
    <message>
        <source>管理者の権限で改訂するプログラムが途中で終了しました。
改訂を終えたフォントは新しい版に、それ以外のフォントは元のままです。
Tokiwaza R/M/Bの改訂を中止しました。</source>
        <translation>The program that revises with administrator rights ended before it had finished.
The fonts it had revised are in their new version; the other fonts are as they were.
The revision of Tokiwaza R/M/B was stopped.</translation>
    </message>
    <message>
        <source>&quot;Font Book&quot;が起動中ですので改訂プログラムを起動できません。
&quot;Font Book&quot;を終了してから&quot;Tokiwaza改訂プログラム&quot;を起動してください。</source>
        <translation>&quot;Font Book&quot; is running, so the revision program cannot start.
Quit &quot;Font Book&quot;, then start &quot;Tokiwaza Revision Program&quot;.</translation>
    </message>
</context>
<context>
    <name>MessageWindow</name>
    <message>
        <source>メッセージ</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>メッセージを読んで、「OK」ボタンを押してください。</source>
        <translation>Read the message, then press &quot;OK&quot;.</translation>
    </message>
    <message>
        <source>Tokiwaza改訂プログラム</source>
        <translation>Tokiwaza Revision Program</translation>
    </message>
</context>
<context>
    <name>ProgressWindow</name>
    <message>
        <source>フォントの改訂</source>
        <translation>Font revision</translation>
    </message>
    <message>
        <source>フォントの改訂の進み具合を示します。</source>
        <translation>Shows how far the revision of the fonts has got.</translation>
    </message>
    <message>
        <source>Tokiwaza改訂プログラム</source>
        <translation>Tokiwaza Revision Program</translation>
    </message>
    <message>
        <source>フォントを改訂しています</source>
        <translation>Revising the fonts</translation>
    </message>
    <message>
        <source>改訂が終わるまで、コンピュータの電源を切らないでください。</source>
        <translation>Do not switch the computer off until the revision has finished.</translation>
    </message>
    <message>
        <source>全体の進み具合</source>
        <translation>Overall progress</translation>
    </message>
    <message>
        <source>改訂するすべてのフォントについての進み具合（パーセント）です。</source>
        <translation>The progress over all the fonts to revise, in percent.</translation>
    </message>
    <message>
        <source>処理の進み具合</source>
        <translation>Step progress</translation>
    </message>
    <message>
        <source>いま行っている処理の進み具合（パーセント）です。</source>
        <translation>The progress of the step in hand, in percent.</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>SearchWindow</name>
    <message>
        <source>フォントの検索</source>
        <translation>Font search</translation>
    </message>
    <message>
        <source>改訂するフォントをローカルボリュームから検索しています。</source>
        <translation>Searching the local volumes for the fonts to revise.</translation>
    </message>
    <message>
        <source>Tokiwaza改訂プログラム</source>
        <translation>Tokiwaza Revision Program</translation>
    </message>
    <message>
        <source>フォントを検索しています</source>
        <translation>Searching for the fonts</translation>
    </message>
    <message>
        <source>改訂するフォントをローカルボリュームから検索しています。しばらくお待ちください。</source>
        <translation>Searching the local volumes for the fonts to revise. Please wait.</translation>
    </message>
    <message>
        <source>検索中のフォルダ：</source>
        <translation>Folder being searched:</translation>
    </message>
    <message>
        <source>検索の状態</source>
        <translation>Search activity</translation>
    </message>
    <message>
        <source>フォントを検索している間、動き続けます。</source>
        <translation>Keeps moving while the fonts are searched for.</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>StartWindow</name>
    <message>
        <source>Tokiwaza R/M/B 改訂プログラムの開始</source>
        <translation>Tokiwaza R/M/B Revision Program: start</translation>
    </message>
    <message>
        <source>改訂するフォントを示します。「次へ」ボタンを押すと、フォントの検索を始めます。</source>
        <translation>Shows the fonts to revise. Press &quot;Next&quot; to start searching for them.</translation>
    </message>
    <message>
        <source>Tokiwaza改訂プログラム</source>
        <translation>Tokiwaza Revision Program</translation>
    </message>
    <message>
        <source>Tokiwaza R/M/B 改訂プログラム</source>
        <translation>Tokiwaza R/M/B Revision Program</translation>
    </message>
    <message>
        <source>このプログラムは、インストールされている次のフォントを新しい版に改訂します。</source>
        <translation>This program revises the following installed fonts to their new version.</translation>
    </message>
    <message>
        <source>改訂するフォント</source>
        <translation>Fonts to revise</translation>
    </message>
    <message>
        <source>このプログラムが改訂するフォントの名前の一覧です。</source>
        <translation>The names of the fonts this program revises.</translation>
    </message>
    <message>
        <source>改訂するフォント（%2 件中 %1 件目）</source>
        <translation>Font to revise (%1 of %2)</translation>
    </message>
    <message>
        <source>改訂を始める前に、ほかのアプリケーションをすべて終了してください。
「次へ」ボタンを押すと、改訂するフォントの検索を始めます。</source>
        <translation>Quit all other applications before the revision starts.
Press &quot;Next&quot; to start searching for the fonts to revise.</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>次へ</source>
        <translation>Next</translation>
    </message>
</context>
</TS>

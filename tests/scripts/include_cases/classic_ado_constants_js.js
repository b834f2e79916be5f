#include "adojavas.inc"
// The ADO constants of the provided adojavas.inc in JScript, with a page
// that declares one of them itself.
var adOpenStatic = 3;
var s = new ActiveXObject("ADODB.Stream");
s.Type = adTypeText;
s.Charset = "utf-8";
s.Open();
s.WriteText("one", adWriteLine);
s.WriteText("two");
s.Position = 0;
WScript.Echo(s.ReadText(adReadLine) + "|" + s.ReadText(adReadAll) + " " + (s.State == adStateOpen));
WScript.Echo(adOpenStatic + " " + adLockOptimistic + " " + adCmdText + " " + adErrObjectClosed + " " + adAddNew);

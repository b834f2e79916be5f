// JScript: WScript with its streams, arguments and exit code.
var text = WScript.StdIn.ReadAll();
WScript.Echo("read " + text.length + " characters, lines " + text.split("\n").length);
WScript.StdOut.WriteLine("args " + WScript.Arguments.length + ": " + WScript.Arguments(0));
WScript.Echo("named x = " + WScript.Arguments.Named("x"), typeof WScript.Arguments.Named("y"));
WScript.Quit(2);

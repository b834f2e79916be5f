// WScript.Shell and WScript.Network from JScript.
var sh = new ActiveXObject("WScript.Shell");
WScript.Echo("run " + sh.Run("sh -c \"exit 5\"", 0, true));
var e = sh.Exec("printf \"a\\nb\\n\"");
var lines = [];
while (!e.StdOut.AtEndOfStream) lines.push(e.StdOut.ReadLine());
WScript.Echo("exec " + lines.join(","));
var env = sh.Environment("PROCESS");
env.Item("I21_JS") = "js value";
WScript.Echo("env " + env.Item("I21_JS") + " " + sh.ExpandEnvironmentStrings("%I21_JS%!"));
try {
    sh.SendKeys("x");
} catch (err) {
    WScript.Echo("error " + (err.number & 0xFFFF) + " " + err.description);
}
var net = new ActiveXObject("WScript.Network");
WScript.Echo("computer " + (net.ComputerName.length > 0));

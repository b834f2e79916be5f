#language JScript
// Builds a 1 MB string by appending 16 characters at a time.
var s = "";
for (var i = 0; i < 65536; i++) {
    s = s + "0123456789abcdef";
}
Shell.Console.WriteLine(s.length);

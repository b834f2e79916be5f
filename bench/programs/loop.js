#language JScript
// Ten million iterations of integer arithmetic in a counted loop.
var s = 0;
for (var i = 1; i <= 10000000; i++) {
    s = (s + i * 3) % 1000003;
}
Shell.Console.WriteLine(s);

#language JScript
// One million method calls on a script class.
function Counter() { this.total = 0; }
Counter.prototype.add = function (n) { this.total = this.total + n; };
var c = new Counter();
for (var i = 1; i <= 1000000; i++) {
    c.add(i);
}
Shell.Console.WriteLine(c.total);

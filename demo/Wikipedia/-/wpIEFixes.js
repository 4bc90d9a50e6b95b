// Encyclopedia article pages load this script; the demo needs none.

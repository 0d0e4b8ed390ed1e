// Keeps one broken record (a card whose data makes rendering throw) from
// taking the whole screen down: the card is left out instead.
import { Component } from 'react';

export default class RecordBoundary extends Component {
  constructor(props) {
    super(props);
    this.state = { failed: false };
  }

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error) {
    console.error('Record not shown:', error);
  }

  render() {
    return this.state.failed ? (this.props.fallback ?? null) : this.props.children;
  }
}
